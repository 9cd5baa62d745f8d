// The catch points of code that runs in Qt's slots, in a program without
// windows: nothing catches there but the slot's own catch point, so an error
// that left the slot would leave the event loop and fail the test.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/system/CatchPoint.h"
#include "platform/system/Exception.h"
#include "platform/system/HandOver.h"
#include "platform/system/PathWatch.h"

namespace {

using platform::Exception;

// Collects what the catch points show, in place of the error box.
class ShownErrors {
public:
    ShownErrors() {
        platform::SetErrorShower([this](const QString& message) { messages.push_back(message); });
    }
    ~ShownErrors() { platform::SetErrorShower({}); }
    ShownErrors(const ShownErrors&) = delete;
    ShownErrors& operator=(const ShownErrors&) = delete;

    std::vector<QString> messages;
};

TEST(CatchPoint, HandedOverCallThatRaisesIsShownAndTheNextCallsRun) {
    ShownErrors shown;
    platform::UiHandOver handOver;
    std::atomic<int> raisingSent{-1};
    std::atomic<int> nextSent{-1};
    std::thread worker([&] {
        auto raising = [] { throw Exception(QStringLiteral("console full")); };
        raisingSent.store(handOver.Send(raising) ? 1 : 0);
        auto next = [] {};
        nextSent.store(handOver.Send(next) ? 1 : 0);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return nextSent.load() != -1; }, 10000));
    handOver.Cancel();  // releases the worker should the wait have failed
    worker.join();
    EXPECT_EQ(raisingSent.load(), 1);
    EXPECT_EQ(nextSent.load(), 1);
    EXPECT_EQ(shown.messages, std::vector<QString>{QStringLiteral("console full")});
}

TEST(CatchPoint, PathWatchCallbackThatRaisesIsShownAndTheWatchGoesOn) {
    ShownErrors shown;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray first = QFile::encodeName(dir.filePath(QStringLiteral("first")));
    const QByteArray second = QFile::encodeName(dir.filePath(QStringLiteral("second")));
    int calls = 0;
    platform::PathWatch watch([&] {
        if (++calls == 1) {
            throw Exception(QStringLiteral("look failed"));
        }
        watch.Stop();
    });
    watch.Watch(first);
    ASSERT_TRUE(QFile(QFile::decodeName(first)).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 10000));
    EXPECT_EQ(shown.messages, std::vector<QString>{QStringLiteral("look failed")});

    watch.Watch(second);
    ASSERT_TRUE(QFile(QFile::decodeName(second)).open(QIODevice::WriteOnly));
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, 10000));
    EXPECT_EQ(shown.messages.size(), 1u);
}

// Without a shower (no application object shows errors), the message goes to
// the log; the silent abort shows nothing anywhere.
TEST(CatchPoint, WithoutAShowerTheMessageGoesToTheLog) {
    static std::vector<QString> logged;
    logged.clear();
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg) {
                logged.push_back(message);
            }
        });
    struct Case {
        const char* what;
        std::function<void()> raise;
        std::optional<QString> logged;
    };
    const Case cases[] = {
        {"platform error", [] { throw Exception(QStringLiteral("Błąd zapisu")); },
         QStringLiteral("Błąd zapisu")},
        {"other error", [] { throw std::runtime_error("bad thing"); }, QStringLiteral("bad thing")},
        {"silent abort", [] { throw platform::EAbort(); }, std::nullopt},
    };
    for (const Case& c : cases) {
        logged.clear();
        EXPECT_FALSE(platform::Guard(c.raise)) << c.what;
        if (c.logged) {
            EXPECT_EQ(logged, std::vector<QString>{*c.logged}) << c.what;
        } else {
            EXPECT_TRUE(logged.empty()) << c.what;
        }
    }
    qInstallMessageHandler(before);
}

}  // namespace
