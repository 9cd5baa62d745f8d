#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QList>
#include <QTest>
#include <QThread>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "serial/ConsoleLink.h"
#include "serial/PortConnection.h"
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

// A child process started with fork and exec, its standard input and output
// pipes. QProcess starts its children with vfork (clone with CLONE_VM), and
// the thread sanitizer sees none of this thread's locks after that: tests
// whose process has threads of its own start their children so.
class Spawned {
public:
    Spawned(const QByteArray& program, const QList<QByteArray>& args) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<const char*> argv{program.constData()};
        for (const QByteArray& arg : args) {
            argv.push_back(arg.constData());
        }
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execvp(argv[0], const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Spawned() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {input_, output_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    qint64 Pid() const { return pid_; }
    // The next line it writes, without its line end; empty when none comes
    // within 30 s or it ends first.
    QByteArray ReadLine() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!buffered_.contains('\n') && std::chrono::steady_clock::now() < deadline) {
            pollfd p{output_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            char bytes[256];
            const ssize_t n = ::read(output_, bytes, sizeof bytes);
            if (n <= 0) {
                break;
            }
            buffered_.append(bytes, n);
        }
        const qsizetype end = buffered_.indexOf('\n');
        const QByteArray line = end < 0 ? QByteArray() : buffered_.left(end);
        buffered_.remove(0, end < 0 ? 0 : end + 1);
        return line;
    }
    // Its standard input ends.
    void CloseInput() {
        ::close(input_);
        input_ = -1;
    }
    // Waits for its end; true when it ended within 30 s.
    bool Ended() {
        for (int i = 0; i < 3000 && !ended_; ++i) {
            ended_ = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!ended_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return ended_;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool ended_ = false;
    QByteArray buffered_;
};

}  // namespace serialtest
