/*
 * Exercises TThread through a subclass whose body counts its runs and can throw on request. Each
 * test owns an atomic counter, hands it to the thread by reference, and reads it after WaitFor or
 * after the thread's destruction, so no test needs a sleep. Suspended threads are released through
 * ThreadProbe, and creation errors are forced by a scoped ThreadCreationFailure.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "platform/system/Exception.h"
#include "platform/system/Thread.h"
#include "platform/system/ThreadTesting.h"
#include "tests/support/ThreadCreation.h"

namespace {

using namespace platform;
using ThreadProbe = TThread::Testing;
using testsupport::ThreadCreationFailure;

class Counter : public TThread {
public:
    Counter(bool suspended, std::atomic<int>& runs, bool raise = false)
        : TThread(suspended), runs_(runs), raise_(raise) {}
    // Waits here because runs_ and the Execute override belong to this class: by the time the base
    // destructor runs, both are gone.
    ~Counter() override { WaitFor(); }

protected:
    void Execute() override {
        // Counted before the throw, so a failing body still shows as one run.
        runs_.fetch_add(1);
        if (raise_) {
            throw Exception(QStringLiteral("body failed"));
        }
    }

private:
    // Not owned: the counter must outlive the thread, so tests declare it first.
    std::atomic<int>& runs_;
    bool raise_;
};

TEST(TThread, RunsAtOnceUnlessCreatedSuspended) {
    std::atomic<int> runs{0};
    auto running = MakeThread<Counter>(false, runs);
    running->WaitFor();
    EXPECT_EQ(runs.load(), 1);

    std::atomic<int> later{0};
    auto suspended = MakeThread<Counter>(true, later);
    suspended->WaitFor();  // returns at once: nothing runs yet
    EXPECT_EQ(later.load(), 0);
    ThreadProbe::Resume(*suspended);
    suspended->WaitFor();
    EXPECT_EQ(later.load(), 1);
}

TEST(TThread, SuspendedThreadDestroyedUnrunNeverRunsItsBody) {
    std::atomic<int> runs{0};
    { auto never = MakeThread<Counter>(true, runs); }
    // The inner block has already destroyed the thread, so 0 covers its destruction too.
    EXPECT_EQ(runs.load(), 0);
}

TEST(TThread, ErrorEscapingTheBodyIsKept) {
    std::atomic<int> runs{0};
    auto t = MakeThread<Counter>(false, runs, true);
    t->WaitFor();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ThreadProbe::FatalException(*t), QStringLiteral("body failed"));
}

TEST(TThread, CreationFailureRaisesWithTheSystemsText) {
    struct Case {
        int error;
        const char* message;
    };
    const Case cases[] = {
        {EAGAIN, "Thread creation error: Resource temporarily unavailable"},
        {ENOMEM, "Thread creation error: Cannot allocate memory"},
    };
    for (const Case& c : cases) {
        // Lives for one pass, so EAGAIN's failure has ended before ENOMEM's begins.
        ThreadCreationFailure failing(c.error);
        std::atomic<int> runs{0};
        try {
            MakeThread<Counter>(false, runs);
            ADD_FAILURE() << "no error raised for " << c.error;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
    }
    // Once the seam is gone, threads are made again.
    std::atomic<int> runs{0};
    auto t = MakeThread<Counter>(false, runs);
    t->WaitFor();
    EXPECT_EQ(runs.load(), 1);
}

}  // namespace
