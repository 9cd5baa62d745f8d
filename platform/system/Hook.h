#pragma once

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

// A step the program takes through a function that a test may stand in for.
// The program calls the hook at the one place the step happens and goes its
// usual way when no function is in place; a test sets the function for a
// scope:
//
//     // FooTesting.h, next to Foo.cpp; included by Foo.cpp and by tests only
//     extern platform::Hook<void(const QByteArray& path)> beforeArming;
//
//     // Foo.cpp
//     beforeArming.Call(path);
//
//     // a test
//     platform::Hook<void(const QByteArray&)>::Scope hold(beforeArming, [&](auto&) { ... });
//
// Scopes nest: each puts back the function that was in place before it, so
// they must end in the reverse order of their making (as scopes do).
//
// Call may run on any thread, also while a test ends the scope: a scope that
// ends waits until no Call of its hook is running any more, so the function
// never goes while a thread is inside it (a function that waits for the test
// must therefore be let go before its scope ends). Get is for a hook that
// only threads which are quiet while the scope changes read.
template <typename Signature>
class Hook;

template <typename R, typename... Args>
class Hook<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;
    // What Call gives: the function's result, or nothing when none is in
    // place (for a function without a result, whether one ran).
    using Result = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;

    // The function a test put in place, or nullptr.
    const Function* Get() const noexcept { return current_.load(std::memory_order_acquire); }

    // Runs the function in place, if any, with args. errno is as the
    // function left it. With none in place it costs one atomic load.
    Result Call(Args... args) const {
        if (current_.load(std::memory_order_acquire) == nullptr) {
            return Result{};
        }
        // Counted before the function is taken, so that a scope that ends
        // sees the call, or the call sees the scope's end (sequentially
        // consistent, both of them).
        calls_.fetch_add(1, std::memory_order_seq_cst);
        const CallDone done{calls_};
        const Function* function = current_.load(std::memory_order_seq_cst);
        if (function == nullptr) {
            return Result{};
        }
        if constexpr (std::is_void_v<R>) {
            (*function)(std::forward<Args>(args)...);
            return true;
        } else {
            return Result((*function)(std::forward<Args>(args)...));
        }
    }

    class Scope {
    public:
        Scope(Hook& hook, Function function)
            : hook_(hook),
              function_(std::move(function)),
              previous_(hook.current_.exchange(&function_, std::memory_order_seq_cst)) {}
        ~Scope() {
            hook_.current_.store(previous_, std::memory_order_seq_cst);
            for (int running = hook_.calls_.load(std::memory_order_seq_cst); running != 0;
                 running = hook_.calls_.load(std::memory_order_seq_cst)) {
                hook_.calls_.wait(running, std::memory_order_seq_cst);
            }
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Hook& hook_;
        const Function function_;
        const Function* previous_;
    };

private:
    struct CallDone {
        std::atomic<int>& calls;
        ~CallDone() {
            const int error = errno;  // a wake-up's system call must not change it
            if (calls.fetch_sub(1, std::memory_order_seq_cst) == 1) {
                calls.notify_all();
            }
            errno = error;
        }
    };

    std::atomic<const Function*> current_{nullptr};
    mutable std::atomic<int> calls_{0};  // Calls running
};

}  // namespace platform
