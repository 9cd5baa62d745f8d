#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "serial/ConsoleLink.h"
#include "serial/comm_data.h"
#include "tests/support/TempConfig.h"

namespace serialtest {

// Stands in for the main window: records the status line and every chunk
// handed to Replace selection, and checks both come on the UI thread.
class RecordingConsole : public serial::ConsoleLink {
public:
    void SetStatusText(const QString& text, const QString& why) override {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        status = text;
        reason = why;
        statuses.push_back(text);
    }
    void ReplaceSel(const char* bytes, std::size_t n) override {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        chunks.emplace_back(bytes, qsizetype(n));
        times.push_back(std::chrono::steady_clock::now());
        text.append(bytes, qsizetype(n));
    }

    std::vector<qsizetype> Sizes() const {
        std::vector<qsizetype> sizes;
        for (const QByteArray& chunk : chunks) {
            sizes.push_back(chunk.size());
        }
        return sizes;
    }

    QString status;
    QString reason;
    std::vector<QString> statuses;  // every status text, in order
    std::vector<QByteArray> chunks;
    std::vector<std::chrono::steady_clock::time_point> times;  // when each chunk came
    QByteArray text;
};

// Runs the UI thread's event loop until pred holds or the time is up.
template <class Pred>
bool WaitFor(Pred pred, int ms = 10000) {
    return QTest::qWaitFor(pred, ms);
}

// Waits until pred holds or the time is up, serving no events meanwhile: the
// UI thread stands for one that is busy elsewhere.
template <class Pred>
bool WaitWithoutServing(Pred pred, int ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Serves events until the receiver of c, which has a port open, has made a
// whole read that began after the call and handed over what it read: bytes
// that were waiting in the port by then are in the console.
inline bool WaitForAnotherRead(const serial::PortConnection& c) {
    // A round counts at its start: the next one starts once the one after
    // this call has ended.
    const std::uint64_t now = c.ReceiverWakeups();
    return WaitFor([&] { return c.ReceiverWakeups() >= now + 2; });
}

// Serves events until the receiver of c waits for a port to be opened, and
// so reads nothing.
inline bool WaitUntilReceiverWaitsForAPort(const serial::PortConnection& c) {
    return WaitFor(
        [&] { return c.ReceiverState() == serial::PortConnection::ReceiverAt::WaitingForPort; });
}

}  // namespace serialtest
