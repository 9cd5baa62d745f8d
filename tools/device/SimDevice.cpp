/*
 * Plays a serial device from the master end of a pseudo-terminal and makes up a log to send
 * through it. Stream takes lines from a LogStream and hands them in pieces to SimDevice::Write,
 * which waits when the buffer is full. Write and the line settings calls use master_ under one
 * lock. Vanish, which may come from another thread, first gets a waiting Write to let go of that
 * lock, then closes the descriptor and removes the link.
 */
#include "tools/device/SimDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace device {

namespace {
// Reads errno, so a caller that cleans up first must put the saved value back before calling.
[[noreturn]] void Throw(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}
}  // namespace

SimDevice::SimDevice() {
    // Non-blocking, so that a full buffer gives Write EAGAIN and it waits in poll, where Vanish
    // can wake it.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) {
        Throw("posix_openpt");
    }
    char name[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        // The destructor does not run after a constructor throws, so the descriptor is closed
        // here; close may change errno.
        const int error = errno;
        ::close(master_);
        errno = error;
        Throw("pseudo-terminal");
    }
    path_ = name;
    // Raw from the start, so that nothing is echoed back to the device or
    // held for a line end before a program opens the port.
    termios t{};
    if (::tcgetattr(master_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(master_, TCSANOW, &t);
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        const int error = errno;
        ::close(master_);
        errno = error;
        Throw("eventfd");
    }
}

SimDevice::~SimDevice() {
    Vanish();
    ::close(wake_);
}

void SimDevice::Unlink() {
    // The link goes only while it is still this device's: a device that came
    // back at the same path may have made it anew.
    if (!link_.empty()) {
        char target[256];
        const ssize_t n = ::readlink(link_.c_str(), target, sizeof target);
        if (n > 0 && std::string(target, std::size_t(n)) == path_) {
            ::unlink(link_.c_str());
        }
        link_.clear();
    }
}

void SimDevice::LinkAt(const std::string& link) {
    ::unlink(link.c_str());
    if (::symlink(path_.c_str(), link.c_str()) != 0) {
        Throw("symlink");
    }
    link_ = link;
}

// Holds the lock for the whole of data, so the bytes of two senders do not mix, and goes round
// again after a partial write. With n 0 it returns true, even on a vanished device.
bool SimDevice::Write(const void* data, std::size_t n) {
    std::lock_guard lock(writing_);
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        if (vanished_.load()) {
            return false;
        }
        const ssize_t w = ::write(master_, p, n);
        if (w > 0) {
            p += w;
            n -= std::size_t(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        pollfd fds[2] = {{master_, POLLOUT, 0}, {wake_, POLLIN, 0}};
        waitingForRoom_.store(true);
        const int polled = ::poll(fds, 2, -1);
        waitingForRoom_.store(false);
        if (polled < 0 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Waits for a Write in progress, even one held up by a full buffer. False once Vanish has set
// master_ to -1.
bool SimDevice::GetLineSettings(termios& t) const {
    std::lock_guard lock(writing_);
    return master_ >= 0 && ::tcgetattr(master_, &t) == 0;
}

bool SimDevice::SetLineSettings(const termios& t) {
    std::lock_guard lock(writing_);
    return master_ >= 0 && ::tcsetattr(master_, TCSANOW, &t) == 0;
}

// Only the first call does the work. The flag and the wake-up come before the lock: the other way
// round, this would wait for a Write that itself waits for room.
void SimDevice::Vanish() {
    if (vanished_.exchange(true)) {
        return;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wake_, &one, sizeof one);
    std::lock_guard lock(writing_);  // a Write in progress lets go first
    ::close(master_);
    master_ = -1;
    // As udev removes a vanished adapter's links; a pseudo-terminal's number
    // is soon given to another, which a link left behind would lead to.
    Unlink();
}

// The state must not be 0, which the shifts would keep at 0; the constructor turns seed 0 into 1.
// From 1 the first result is 270369.
std::uint32_t LogStream::Random() {
    // xorshift32
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

namespace {

// The checksum is the XOR of the bytes between $ and *: body AB gives 0x41 ^ 0x42 = 0x03, so
// $AB*03. The cast keeps a byte above 127 from being sign-extended past two hex digits.
std::string Nmea(const std::string& body) {
    unsigned sum = 0;
    for (char c : body) {
        sum ^= static_cast<unsigned char>(c);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

}  // namespace

// Four lines share one time, as second_ moves on with the fourth. Hours run from 12 to 23: s =
// 3725 gives 13:02:05, and s = 43200 is back at 12:00:00 under the same date.
std::string LogStream::NextLine() {
    const std::uint32_t kind = line_++ % 4;
    const std::uint32_t s = second_;
    if (kind == 3) {
        ++second_;
    }
    const unsigned hh = 12 + s / 3600 % 12, mm = s / 60 % 60, ss = s % 60;
    char buf[256];
    switch (kind) {
        case 0: {
            std::snprintf(
                buf, sizeof buf,
                "GPGGA,%02u%02u%02u.00,5145.%03u,N,01927.%03u,E,1,%02u,0.9,%u.%u,M,34.5,M,,", hh,
                mm, ss, 480 + Random() % 40, 490 + Random() % 40, 6 + Random() % 5,
                190 + Random() % 20, Random() % 10);
            return Nmea(buf);
        }
        case 1: {
            std::snprintf(
                buf, sizeof buf,
                "GPRMC,%02u%02u%02u.00,A,5145.%03u,N,01927.%03u,E,0.%02u,%u.%u,140524,,,A", hh, mm,
                ss, 480 + Random() % 40, 490 + Random() % 40, Random() % 60, Random() % 360,
                Random() % 10);
            return Nmea(buf);
        }
        // The literal is split after some \x escapes because an escape takes in all hex digits
        // that follow, here the d and the C.
        case 2: {
            // "Stacja Łódź-Bałuty: temperatura …°C, wilgotność …%, ciśnienie … hPa"
            std::snprintf(buf, sizeof buf,
                          "2024-05-14 %02u:%02u:%02u Stacja \xA3\xF3"
                          "d\x9F-Ba\xB3uty: temperatura "
                          "%u,%u\xB0"
                          "C, wilgotno\x9C\xE6 %u%%, ci\x9Cnienie %u hPa\r\n",
                          hh, mm, ss, 18 + Random() % 6, Random() % 10, 40 + Random() % 20,
                          1005 + Random() % 15);
            return buf;
        }
        default: {
            if (Random() % 5 == 0) {
                // "Komunikat: zażółć gęślą jaźń" (every Polish letter)
                std::snprintf(
                    buf, sizeof buf,
                    "2024-05-14 %02u:%02u:%02u Komunikat: za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 "
                    "ja\x9F\xF1, Wiatr p\xB3n.-zach. %u m/s\r\n",
                    hh, mm, ss, 1 + Random() % 8);
            } else {
                std::snprintf(
                    buf, sizeof buf,
                    "2024-05-14 %02u:%02u:%02u Wiatr p\xB3n.-zach. %u m/s, opad %u,%u mm\r\n", hh,
                    mm, ss, 1 + Random() % 8, Random() % 3, Random() % 10);
            }
            return buf;
        }
    }
}

std::uint64_t Stream(SimDevice& device, LogStream& stream, double bytesPerSecond,
                     const std::atomic<bool>& stop, std::uint64_t limit) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::uint64_t sent = 0;
    // A line cut short by limit or stop is not resumed: the next call begins with a new line.
    std::string pending;
    std::size_t at = 0;
    while (!stop.load() && (limit == 0 || sent < limit)) {
        if (at == pending.size()) {
            pending = stream.NextLine();
            at = 0;
        }
        std::size_t n = pending.size() - at;
        if (limit != 0) {
            n = std::size_t(std::min<std::uint64_t>(n, limit - sent));
        }
        if (bytesPerSecond > 0) {
            // Send what is due by now, a few milliseconds' worth at a time.
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            // Reckoned from the one start, so time lost in sleeping or on a full buffer is made up
            // later. At 960 bytes a second, 5 ms make 4.8, cut to 4 bytes due.
            const auto due = std::uint64_t(elapsed * bytesPerSecond);
            if (due <= sent) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            n = std::size_t(std::min<std::uint64_t>(n, due - sent));
        }
        if (!device.Write(pending.data() + at, n)) {
            break;
        }
        at += n;
        sent += n;
    }
    return sent;
}

}  // namespace device
