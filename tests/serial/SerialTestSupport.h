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

// OpenPort, then serves events until its outcome is written (the device is
// opened away from the UI thread); true when the port opened.
inline bool Opened(serial::PortConnection& c) {
    c.OpenPort();
    if (!WaitFor([&] { return !c.Opening(); })) {
        ADD_FAILURE() << "the open did not answer";
        return false;
    }
    const platform::HANDLE port = c.PortHandle();
    return port != platform::NULL_HANDLE && port != platform::INVALID_HANDLE_VALUE;
}

// Serves events until the receiver of c, which has a port open, has made a
// whole read that began after the call and handed over what it read: bytes
// that were waiting in the port by then are in the console.
inline bool WaitForAnotherRead(const serial::PortConnection& c) {
    using At = serial::PortConnection::ReceiverAt;
    // A round counts at its start: the next one starts once the one after
    // this call has ended, or the one after this call found the line idle and
    // waits for its next byte.
    const std::uint64_t now = c.ReceiverWakeups();
    return WaitFor([&] {
        const std::uint64_t rounds = c.ReceiverWakeups();
        const bool waiting = c.ReceiverState() == At::WaitingForBytes;
        if (rounds >= now + 2 || (rounds >= now + 1 && waiting)) {
            return true;
        }
        // Or it was already waiting and the port holds nothing: it has taken
        // every byte (and, the UI thread being here, it handed them over
        // before it began to wait).
        platform::DWORD queued = 1;
        return waiting && platform::GetInQueue(c.PortHandle(), &queued) && queued == 0 &&
               c.ReceiverWakeups() == rounds && c.ReceiverState() == At::WaitingForBytes;
    });
}

// Serves events until the receiver of c, which has a port open, has found
// the line idle and waits for its next byte, without a deadline.
inline bool WaitUntilReceiverWaitsForBytes(const serial::PortConnection& c) {
    return WaitFor(
        [&] { return c.ReceiverState() == serial::PortConnection::ReceiverAt::WaitingForBytes; });
}

// Serves events until the receiver of c waits for a port to be opened, and
// so reads nothing.
inline bool WaitUntilReceiverWaitsForAPort(const serial::PortConnection& c) {
    return WaitFor(
        [&] { return c.ReceiverState() == serial::PortConnection::ReceiverAt::WaitingForPort; });
}

}  // namespace serialtest
