// Work on other threads hands calls to the thread of a mailbox: they run
// there, in order, with what the posting thread wrote before; a mailbox
// that has gone drops them. The thread-sanitizer build runs this: the calls
// read plain data that the posters wrote.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/system/CatchPoint.h"
#include "platform/system/Exception.h"
#include "platform/system/Mailbox.h"

namespace {

constexpr int kWaitMs = 10000;

TEST(Mailbox, CallsFromOtherThreadsRunHereInOrderWithWhatThePosterWrote) {
    platform::Mailbox box;
    const platform::Mailbox::Sender sender = box.MakeSender();
    constexpr int kThreads = 3;
    constexpr int kCalls = 2000;
    // Written by each poster before it posts, read by the calls: plain data.
    std::vector<std::vector<int>> written(kThreads, std::vector<int>(kCalls, 0));
    std::vector<std::vector<int>> seen(kThreads);
    const Qt::HANDLE here = QThread::currentThreadId();
    bool elsewhere = false;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                written[t][i] = i + 1;
                EXPECT_TRUE(sender.Post([&, t, i] {
                    elsewhere = elsewhere || QThread::currentThreadId() != here;
                    seen[t].push_back(written[t][i]);
                }));
            }
        });
    }
    for (std::thread& p : posters) {
        p.join();
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& s : seen) {
                if (s.size() < kCalls) {
                    return false;
                }
            }
            return true;
        },
        kWaitMs));
    EXPECT_FALSE(elsewhere) << "a call ran on another thread than the mailbox's";
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(kCalls));
        for (int i = 0; i < kCalls; ++i) {
            ASSERT_EQ(seen[t][i], i + 1) << "poster " << t << ", call " << i;
        }
    }
}

// A sender kept beyond its mailbox, a call that ends the mailbox while
// others wait behind it, and calls never delivered: each is dropped, never
// run on a mailbox that has gone.
TEST(Mailbox, WhatComesAfterTheMailboxHasGoneIsDropped) {
    int ran = 0;
    platform::Mailbox::Sender kept;
    {
        auto box = std::make_unique<platform::Mailbox>();
        kept = box->MakeSender();
        ASSERT_TRUE(kept.Post([&] { ++ran; }));  // never delivered
    }
    EXPECT_FALSE(kept.Post([&] { ++ran; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);

    auto box = std::make_unique<platform::Mailbox>();
    const platform::Mailbox::Sender sender = box->MakeSender();
    std::thread poster([&] {
        sender.Post([&] {
            ++ran;
            box.reset();
        });
        sender.Post([&] { ran += 100; });
    });
    poster.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran != 0; }, kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1) << "a call ran after its mailbox had gone";
    EXPECT_FALSE(sender.Post([&] { ++ran; }));
    EXPECT_FALSE(platform::Mailbox::Sender().Post([] {}));
}

// A call that raises is shown by its own catch point, and the next run.
TEST(Mailbox, ACallThatRaisesIsShownAndTheNextCallsRun) {
    std::vector<QString> shown;
    platform::SetErrorShower([&](const QString& message) { shown.push_back(message); });
    platform::Mailbox box;
    bool after = false;
    std::thread poster([sender = box.MakeSender(), &after] {
        sender.Post([] { throw platform::Exception(QStringLiteral("Nie tym razem")); });
        sender.Post([&after] { after = true; });
    });
    poster.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return after; }, kWaitMs));
    platform::SetErrorShower({});
    EXPECT_EQ(shown, std::vector<QString>{QStringLiteral("Nie tym razem")});
}

}  // namespace
