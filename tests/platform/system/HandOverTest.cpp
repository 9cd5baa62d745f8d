#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/gui/Application.h"
#include "platform/gui/ApplicationTesting.h"
#include "platform/system/Exception.h"
#include "platform/system/HandOver.h"
#include "platform/system/HandOverTesting.h"

namespace {

using platform::UiHandOver;

TEST(UiHandOver, RunsTheCallOnTheUiThreadAndWaitsForIt) {
    UiHandOver handOver;
    QThread* const ui = QThread::currentThread();
    QThread* ranOn = nullptr;  // written on the UI thread, read by the worker after Send
    int value = 0;
    std::atomic<bool> sent{false};
    std::atomic<int> seenAfterSend{-1};
    std::thread worker([&] {
        auto call = [&] {
            ranOn = QThread::currentThread();
            value = 42;
        };
        sent.store(handOver.Send(call));
        seenAfterSend.store(value);  // Send has returned: the call is complete
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return sent.load(); }, 10000));
    worker.join();
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(ranOn, ui);
    EXPECT_EQ(seenAfterSend.load(), 42);
}

TEST(UiHandOver, IsServedInsideAModalDialogsLoop) {
    UiHandOver handOver;
    QDialog dialog;
    std::vector<bool> insideDialog;  // UI thread only
    std::atomic<int> done{0};
    std::thread worker;
    QTimer::singleShot(0, &dialog, [&] {
        // The dialog's own loop is running now; start sending.
        worker = std::thread([&] {
            for (int i = 0; i < 20; ++i) {
                auto call = [&] { insideDialog.push_back(dialog.isVisible()); };
                if (handOver.Send(call)) {
                    done.fetch_add(1);
                }
            }
        });
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (done.load() == 20) {
            dialog.accept();
        }
    });
    poll.start(5);
    QTimer::singleShot(20000, &dialog, &QDialog::reject);  // never hang the test
    const int result = dialog.exec();
    worker.join();
    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_EQ(insideDialog.size(), 20u);
    for (bool inside : insideDialog) {
        EXPECT_TRUE(inside);
    }
}

TEST(UiHandOver, CancelReleasesAWaitingSenderAndRefusesLaterCalls) {
    UiHandOver handOver;
    std::atomic<int> ran{0};
    std::atomic<int> result{-1};
    std::thread worker([&] {
        auto call = [&] { ran.fetch_add(1); };
        result.store(handOver.Send(call) ? 1 : 0);  // the UI thread serves no events meanwhile
    });
    // The sender has put its call in and waits for the UI thread.
    while (!UiHandOver::Testing::CallWaiting(handOver)) {
        std::this_thread::yield();
    }
    handOver.Cancel();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    QCoreApplication::processEvents();  // the wake-up is still queued: it must not run the call
    EXPECT_EQ(ran.load(), 0);

    std::thread late([&] {
        auto call = [&] { ran.fetch_add(1); };
        result.store(handOver.Send(call) ? 1 : 0);
    });
    late.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(ran.load(), 0);
}

TEST(UiHandOver, SendersTakeTurnsAndEveryCallRunsOnce) {
    UiHandOver handOver;
    constexpr int kThreads = 3;
    constexpr int kCalls = 100;
    int inCall = 0;
    int overlaps = 0;
    std::vector<int> perThread(kThreads, 0);  // UI thread only
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                auto call = [&] {
                    overlaps += inCall++ != 0;
                    ++perThread[t];
                    --inCall;
                };
                handOver.Send(call);
            }
            finished.fetch_add(1);
        });
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load() == kThreads; }, 30000));
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(overlaps, 0);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(perThread[t], kCalls) << t;
    }
}

// The error box shows the call's error; its sender is released and the
// calls after it run.
TEST(UiHandOver, CallThatRaisesReachesTheErrorBoxAndTheNextCallsRun) {
    std::vector<QString> shown;
    std::optional<applicationtesting::ErrorBox::Scope> box(
        std::in_place, applicationtesting::errorBox,
        [&](const QString& text, const QString&) { shown.push_back(text); });
    UiHandOver handOver;
    std::atomic<int> raisingSent{-1};
    std::atomic<int> nextSent{-1};
    bool nextRan = false;  // written on the UI thread, read by the worker after Send
    std::atomic<bool> nextRanSeen{false};
    std::thread worker([&] {
        auto raising = [] { throw platform::Exception(QStringLiteral("console full")); };
        raisingSent.store(handOver.Send(raising) ? 1 : 0);
        auto next = [&] { nextRan = true; };
        nextSent.store(handOver.Send(next) ? 1 : 0);
        nextRanSeen.store(nextRan);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return nextSent.load() != -1; }, 10000));
    worker.join();
    box.reset();
    EXPECT_EQ(raisingSent.load(), 1);  // it ran, up to its error
    EXPECT_EQ(nextSent.load(), 1);
    EXPECT_TRUE(nextRanSeen.load());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], QStringLiteral("console full."));
}

TEST(UiHandOver, OnTheUiThreadItselfTheCallRunsDirectly) {
    UiHandOver handOver;
    int ran = 0;
    auto call = [&] { ++ran; };
    EXPECT_TRUE(handOver.Send(call));
    EXPECT_EQ(ran, 1);
    handOver.Cancel();
    EXPECT_FALSE(handOver.Send(call));
    EXPECT_EQ(ran, 1);
}

}  // namespace
