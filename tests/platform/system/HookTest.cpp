// The test seams' one shape: a function in place for a scope, scopes that
// nest, and a scope that does not end while a thread runs its function.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>

#include "platform/system/Hook.h"

namespace {

using Step = platform::Hook<int(int)>;

TEST(Hook, ScopesNestAndPutBackWhatWasThere) {
    Step hook;
    EXPECT_EQ(hook.Call(1), std::nullopt) << "nothing in place";
    {
        const Step::Scope outer(hook, [](int x) { return x + 10; });
        EXPECT_EQ(hook.Call(1), 11);
        {
            const Step::Scope inner(hook, [](int x) { return x + 20; });
            EXPECT_EQ(hook.Call(1), 21);
        }
        EXPECT_EQ(hook.Call(1), 11);
    }
    EXPECT_EQ(hook.Call(1), std::nullopt);

    platform::Hook<void()> step;
    int runs = 0;
    EXPECT_FALSE(step.Call());
    {
        const platform::Hook<void()>::Scope counting(step, [&] { ++runs; });
        EXPECT_TRUE(step.Call());
    }
    EXPECT_EQ(runs, 1);
}

// A function that stands in for a system call reports through errno.
TEST(Hook, ErrnoIsAsTheFunctionLeftIt) {
    Step hook;
    const Step::Scope failing(hook, [](int) {
        errno = ENXIO;
        return -1;
    });
    errno = 0;
    EXPECT_EQ(hook.Call(0), -1);
    EXPECT_EQ(errno, ENXIO);
}

// Whether the thread tid of this process is blocked in futex(2), where a
// wait for an atomic's change sleeps.
bool BlockedInFutex(pid_t tid) {
    QFile f(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    return f.readAll().split(' ').value(0).trimmed() == QByteArray::number(SYS_futex);
}

// A test may end a scope while another thread is inside its function (a
// receiver reading through a seam): the end waits until the call has
// returned, so the function never goes while it runs.
TEST(Hook, ScopeEndsOnlyOnceTheCallsInsideHaveReturned) {
    Step hook;
    std::atomic<bool> inside{false};
    std::atomic<bool> letGo{false};
    std::optional<Step::Scope> scope;
    scope.emplace(hook, [&](int x) {
        inside.store(true);
        while (!letGo.load()) {
            std::this_thread::yield();
        }
        return x + 1;
    });
    std::optional<int> result;
    std::thread caller([&] { result = hook.Call(1); });
    while (!inside.load()) {
        std::this_thread::yield();
    }
    std::atomic<pid_t> tid{0};
    std::atomic<bool> ended{false};
    std::thread ender([&] {
        tid.store(pid_t(::syscall(SYS_gettid)));
        scope.reset();
        ended.store(true);
    });
    while (!ended.load() && (tid.load() == 0 || !BlockedInFutex(tid.load()))) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(ended.load()) << "the scope ended while its function ran";
    EXPECT_EQ(hook.Get(), nullptr) << "no new call finds the function";
    letGo.store(true);
    ender.join();
    caller.join();
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(result, 2);
}

}  // namespace
