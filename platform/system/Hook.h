#pragma once

#include <atomic>
#include <functional>
#include <utility>

namespace platform {

// A step the program takes through a function that a test may stand in for.
// The program calls Get() at the one place the step happens and goes its
// usual way when it is empty; a test sets the function for a scope:
//
//     // FooTesting.h, next to Foo.cpp; included by Foo.cpp and by tests only
//     extern platform::Hook<void(const QByteArray& path)> beforeArming;
//
//     // a test
//     platform::Hook<void(const QByteArray&)>::Scope hold(beforeArming, [&](auto&) { ... });
//
// Scopes nest: each puts back the function that was in place before it, so
// they must end in the reverse order of their making (as scopes do). The
// function in place may be read from any thread; a test sets and clears it
// while the threads that read it are quiet or do not yet exist.
template <typename Signature>
class Hook {
public:
    using Function = std::function<Signature>;

    // The function a test put in place, or nullptr.
    const Function* Get() const noexcept { return current_.load(std::memory_order_acquire); }

    class Scope {
    public:
        Scope(Hook& hook, Function function)
            : hook_(hook),
              function_(std::move(function)),
              previous_(hook.current_.exchange(&function_, std::memory_order_acq_rel)) {}
        ~Scope() { hook_.current_.store(previous_, std::memory_order_release); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Hook& hook_;
        const Function function_;
        const Function* previous_;
    };

private:
    std::atomic<const Function*> current_{nullptr};
};

}  // namespace platform
