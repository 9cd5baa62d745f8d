#pragma once
// Print spoolers that do not answer, for the tests of a program that must not
// wait for them: one that takes every connection and never says a word (as a
// stopped spooler does), and idle connections that take every place a real
// spooler has (as another user can). Each holds on until it goes, or until
// Release(); a net under a program that waits for ever lets go by itself
// after a long while, and Holding() then says so, so that such a program
// fails its test instead of hanging it.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

// Long enough for any program that does answer: a net, not a time-out.
inline constexpr std::chrono::seconds kStuckSpoolerNet{60};

// Connects a stream socket to the unix socket at path; -1 when it cannot.
inline int ConnectUnix(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(path.size()) >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Holds descriptors open until Release(), the object's end or the net.
class Holder {
public:
    Holder()
        : net_([this] {
              std::unique_lock lock(m_);
              if (!cv_.wait_for(lock, kStuckSpoolerNet, [this] { return released_; })) {
                  netUsed_ = true;
              }
              CloseAll();
          }) {}
    ~Holder() {
        Release();
        net_.join();
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // Takes fd; false (and fd closed) once it has let go.
    bool Hold(int fd) {
        std::lock_guard lock(m_);
        if (released_ || netUsed_) {
            ::close(fd);
            return false;
        }
        fds_.push_back(fd);
        cv_.notify_all();
        return true;
    }
    int Held() const {
        std::lock_guard lock(m_);
        return int(fds_.size());
    }
    bool WaitForHeld(int count) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, kStuckSpoolerNet, [&] {
            return int(fds_.size()) >= count || netUsed_;
        }) && !netUsed_;
    }
    // Whether it holds on still: neither released nor let go by the net.
    bool Holding() const {
        std::lock_guard lock(m_);
        return !released_ && !netUsed_;
    }
    void Release() {
        std::lock_guard lock(m_);
        released_ = true;
        CloseAll();
        cv_.notify_all();
    }

private:
    void CloseAll() {
        for (const int fd : fds_) {
            ::close(fd);
        }
        fds_.clear();
    }

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<int> fds_;   // by m_
    bool released_ = false;  // by m_
    bool netUsed_ = false;   // by m_
    std::thread net_;
};

// A spooler that takes every connection and never answers, or (taking
// false) one that takes none: its queue of connections waiting to be taken
// is full, filled here as other clients would. CUPS_SERVER names it while
// it lives (and what it named before comes back after).
class SilentSpooler {
public:
    explicit SilentSpooler(bool taking = true)
        : old_(qgetenv("CUPS_SERVER")), hadOld_(qEnvironmentVariableIsSet("CUPS_SERVER")) {
        const QByteArray path = QFile::encodeName(dir_.path()) + "/cups.sock";
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        listening_ =
            dir_.isValid() && listen_ >= 0 && ::pipe2(stop_, O_CLOEXEC) == 0 &&
            ::bind(listen_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listen_, taking ? 64 : 0) == 0;
        if (!listening_) {
            return;
        }
        qputenv("CUPS_SERVER", path);
        if (!taking) {
            // Waiting connections up to the queue's end: the next one fails.
            for (;;) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                                        sizeof address) != 0) {
                    listening_ = fd >= 0 && errno == EAGAIN;
                    if (fd >= 0) {
                        ::close(fd);
                    }
                    return;
                }
                (void)queue_.Hold(fd);
            }
        }
        taker_ = std::thread([this] {
            pollfd fds[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            while (::poll(fds, 2, -1) >= 0 && (fds[1].revents & POLLIN) == 0) {
                if ((fds[0].revents & POLLIN) != 0) {
                    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd >= 0) {
                        (void)connections_.Hold(fd);
                    }
                }
            }
        });
    }
    ~SilentSpooler() {
        if (taker_.joinable()) {
            (void)!::write(stop_[1], "x", 1);
            taker_.join();
        }
        for (const int fd : {listen_, stop_[0], stop_[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        if (hadOld_) {
            qputenv("CUPS_SERVER", old_);
        } else {
            qunsetenv("CUPS_SERVER");
        }
    }
    SilentSpooler(const SilentSpooler&) = delete;
    SilentSpooler& operator=(const SilentSpooler&) = delete;

    bool Listening() const { return listening_; }
    // Until count connections have been taken; false when the net let go.
    // (Only for one that takes them.)
    bool WaitForConnections(int count) { return connections_.WaitForHeld(count); }
    int Connections() const { return connections_.Held(); }
    bool Holding() const { return connections_.Holding(); }
    // Closes every connection taken; later ones are closed at once.
    void Release() { connections_.Release(); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
    bool hadOld_;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    bool listening_ = false;
    Holder connections_;
    Holder queue_;  // the connections that fill the queue of one that takes none
    std::thread taker_;
};

// Idle connections to the spooler at the unix socket path, count of them:
// more than it serves at once (cupsd's MaxClients is 100), so that the next
// client waits until one goes.
class SpoolerFlood {
public:
    SpoolerFlood(const QByteArray& path, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = ConnectUnix(path);
            if (fd < 0 || !connections_.Hold(fd)) {
                return;
            }
        }
        made_ = true;
    }
    bool Made() const { return made_; }
    bool Holding() const { return connections_.Holding(); }
    void Release() { connections_.Release(); }

private:
    Holder connections_;
    bool made_ = false;
};

}  // namespace testsupport
