#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

// The catch points: where an error raised by a handler, a slot, a handed-over
// call or the start-up ends. It is shown there and goes no further: Qt
// documents an exception that leaves a slot as undefined behaviour, so every
// slot that runs code that can raise runs it under Guard.
namespace platform {

// Shows e: the error box's text is its message (Exception::Message, else
// what()). EAbort shows nothing. On the UI thread.
void ShowException(const std::exception& e);

// How errors are shown. The application object (platform/gui/Application.h)
// puts its error box here for its whole life; without one, as in programs
// without windows, the message goes to the log. An empty function takes the
// shower away again.
using ErrorShower = std::function<void(const QString& message)>;
void SetErrorShower(ErrorShower shower);

// A catch point: runs f, shows whatever it raises. Returns true when f ran to
// its end.
template <class F>
bool Guard(F&& f) {
    try {
        std::forward<F>(f)();
        return true;
    } catch (const std::exception& e) {
        ShowException(e);
    }
    return false;
}

// Wraps a handler so that each call runs under its own catch point; used when
// connecting signals to handlers. The wrapper takes the arguments f takes, so
// that a signal passes it only those.
template <class F, class... Args>
using IfCallableWith = std::enable_if_t<std::is_invocable_v<const F&, Args&...>>;

template <class F>
auto Guarded(F f) {
    return [f = std::move(f)](auto&&... args) -> IfCallableWith<F, decltype(args)...> {
        Guard([&] { f(args...); });
    };
}

}  // namespace platform
