// The jobs' core: the work's progress and its end come to the thread that
// made the job, in order and with what the work wrote; its failure shows as
// a handler's; a job destroyed before its end stops its work and drops the
// end. The thread-sanitizer build runs this: the UI thread reads plain data
// the work wrote.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "app/BackgroundJob.h"
#include "platform/system/Exception.h"
#include "tests/support/ErrorBoxSpy.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr int kSteps = 500;

enum class Way { Done, Raises, Cancelled };

struct Case {
    const char* name;
    Way way;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class JobEnds : public ::testing::TestWithParam<Case> {};

TEST_P(JobEnds, ProgressThenTheEndRunHereInOrderWithWhatTheWorkWrote) {
    const Way way = GetParam().way;
    testsupport::ErrorBoxSpy boxes;
    const Qt::HANDLE here = QThread::currentThreadId();
    std::vector<int> written;  // by the work, read by the end: plain data
    std::vector<int> shown;
    bool elsewhere = false;
    std::optional<BackgroundJob::End> ended;
    std::size_t shownAtEnd = 0;
    // A cancelled job's work waits for the stop at its last step.
    std::mutex m;
    std::condition_variable_any cv;

    std::unique_ptr<BackgroundJob> job;
    job = std::make_unique<BackgroundJob>(
        [&](BackgroundJob::Thread& thread) {
            for (int i = 1; i <= kSteps; ++i) {
                written.push_back(i);
                thread.ProgressNow([&, i] {
                    elsewhere = elsewhere || QThread::currentThreadId() != here;
                    shown.push_back(i);
                });
            }
            if (way == Way::Raises) {
                throw platform::Exception(QStringLiteral("Nie uda\u0142o si\u0119"));
            }
            if (way == Way::Cancelled) {
                std::unique_lock lock(m);
                cv.wait(lock, thread.StopToken(), [] { return false; });
                thread.NoteStopped();
                throw platform::EAbort();  // what a stop raises on its way out
            }
        },
        [&](const BackgroundJob::End& end) {
            elsewhere = elsewhere || QThread::currentThreadId() != here;
            ended = end;
            shownAtEnd = shown.size();
            EXPECT_EQ(written.size(), std::size_t(kSteps)) << "the end came before the work's end";
            job.reset();  // as a command's end does
            end.Rethrow();
        });
    EXPECT_TRUE(job->Running());
    if (way == Way::Cancelled) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == std::size_t(kSteps); }, kWaitMs));
        job->Cancel();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, kWaitMs));
    EXPECT_EQ(job, nullptr);
    EXPECT_FALSE(elsewhere) << "a call ran on the job's thread";
    EXPECT_EQ(shownAtEnd, std::size_t(kSteps)) << "progress came after the end";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        ASSERT_EQ(shown[i], int(i) + 1) << "progress out of order";
    }
    EXPECT_EQ(ended->stopped, way == Way::Cancelled);
    EXPECT_EQ(ended->failure != nullptr, way == Way::Raises);
    EXPECT_EQ(boxes.shown, way == Way::Raises
                               ? QStringList{QStringLiteral("Nie uda\u0142o si\u0119.")}
                               : QStringList());
}

INSTANTIATE_TEST_SUITE_P(Ways, JobEnds,
                         ::testing::Values(Case{"done", Way::Done}, Case{"raises", Way::Raises},
                                           Case{"cancelled", Way::Cancelled}),
                         [](const auto& info) { return std::string(info.param.name); });

// A job destroyed while its work runs (the window's end): the work is asked
// to stop and waited for, and nothing it handed back runs afterwards, its
// end included.
TEST(JobDestroyed, StopsItsWorkWaitsForItAndDropsWhatItHandedBack) {
    bool asked = false;  // by the work, read once the job has gone
    bool started = false;
    int delivered = 0;
    std::mutex m;
    std::condition_variable_any cv;
    {
        BackgroundJob job(
            [&](BackgroundJob::Thread& thread) {
                std::unique_lock lock(m);
                started = true;
                cv.notify_all();
                cv.wait(lock, thread.StopToken(), [] { return false; });
                asked = thread.StopAsked();
                thread.ProgressNow([&] { ++delivered; });
            },
            [&](const BackgroundJob::End&) { ++delivered; });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return started; });
    }
    EXPECT_TRUE(asked);
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

}  // namespace
