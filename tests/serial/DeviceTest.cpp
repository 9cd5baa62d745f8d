// The simulated device: what tests, benchmarks and the demo rely on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QTest>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "tools/device/SimDevice.h"

namespace {

// An NMEA sentence's checksum: XOR of the bytes between '$' and '*'.
bool ChecksumHolds(const std::string& line) {
    const auto star = line.find('*');
    // The 5 counts the star, two hex digits, CR and LF, so nothing may follow the checksum but the
    // line end. For "$A*41\r\n" the star is at 2 and the size is 7; the only byte summed is 'A',
    // 0x41, which matches "41".
    if (line.empty() || line[0] != '$' || star == std::string::npos || star + 5 != line.size()) {
        return false;
    }
    unsigned sum = 0;
    for (std::size_t i = 1; i < star; ++i) {
        // Without the cast a byte from 0x80 up could be sign-extended, and the sum would then
        // print as more than the two digits hex has room for.
        sum ^= static_cast<unsigned char>(line[i]);
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    return line.compare(star + 1, 2, hex) == 0;
}

TEST(LogStream, CrLfLinesOfGpsSentencesAndPolishLogText) {
    device::LogStream stream(3);
    bool sawPolish = false;
    int sentences = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string line = stream.NextLine();
        // A fatal check, since size() - 2 below would wrap around on a shorter line. Three bytes
        // also mean that line[0] comes before the CR LF.
        ASSERT_GE(line.size(), 3u);
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n") << line;
        EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2) << "one line break, at the end";
        EXPECT_EQ(line.find('\0'), std::string::npos);
        if (line[0] == '$') {
            ++sentences;
            EXPECT_TRUE(ChecksumHolds(line)) << line;
        }
        // Windows-1250 letters: ł 0xB3, ó 0xF3, ś 0x9C, ć 0xE6, Ł 0xA3.
        sawPolish |=
            line.find("\xb3") != std::string::npos && line.find("\x9c") != std::string::npos;
    }
    EXPECT_EQ(sentences, 100);
    EXPECT_TRUE(sawPolish);

    device::LogStream again(3);
    device::LogStream other(4);
    // A fresh stream, because the one above has already moved on by 200 lines.
    device::LogStream first(3);
    std::string a, b, c;
    for (int i = 0; i < 20; ++i) {
        a += first.NextLine();
        b += again.NextLine();
        c += other.NextLine();
    }
    EXPECT_EQ(a, b);  // the same seed, the same stream
    EXPECT_NE(a, c);
}

// Opens the device's port end as a plain reader.
int OpenPortEnd(const device::SimDevice& dev) {
    const int fd = ::open(dev.PortPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    return fd;
}

// Collects at least want bytes, or returns what it has once 5 seconds pass with no data or a read
// fails, so a missing byte shows as a short result and not as a hang. A read may take in more than
// want, which lets the callers' comparisons notice surplus bytes that arrived with the rest.
std::string ReadAvailable(int fd, std::size_t want) {
    std::string got;
    char buf[4096];
    while (got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) {
            break;
        }
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r <= 0) {
            break;
        }
        got.append(buf, std::size_t(r));
    }
    return got;
}

TEST(SimDevice, PortEndGetsTheBytesUnchangedAndRaw) {
    device::SimDevice dev;
    termios t{};
    ASSERT_TRUE(dev.GetLineSettings(t));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);  // raw before anyone opens the port
    const int fd = OpenPortEnd(dev);
    std::string all;
    // Every byte value, so also the ones a terminal in cooked mode would act on or translate, such
    // as 0x03, CR and LF.
    for (int b = 0; b < 256; ++b) {
        all += char(b);
    }
    ASSERT_TRUE(dev.Write(all));
    EXPECT_EQ(ReadAvailable(fd, all.size()), all);
    ::close(fd);
}

TEST(SimDevice, StreamStopsAtItsLimitAndLinkNamesThePortWhileItLives) {
    const std::string link = "/tmp/konsola-device-test-" + std::to_string(::getpid());
    {
        device::SimDevice dev;
        dev.LinkAt(link);
        char target[256] = {};
        // readlink adds no terminating null; the zeroed array and the byte held back supply it.
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), dev.PortPath());

        const int fd = OpenPortEnd(dev);
        device::LogStream stream(9);
        std::atomic<bool> stop{false};
        // stop stays false, so only the limit can end the stream. Nothing reads until it returns,
        // so all 1234 bytes have to fit in the line's buffer.
        EXPECT_EQ(device::Stream(dev, stream, 0, stop, 1234), 1234u);
        EXPECT_EQ(ReadAvailable(fd, 1234).size(), 1234u);
        ::close(fd);
    }
    struct stat st {};
    EXPECT_NE(::lstat(link.c_str(), &st), 0);  // the link itself is gone, not just its pty
}

TEST(SimDevice, VanishReleasesAWriterWaitingForRoomAndHangsUpThePort) {
    device::SimDevice dev;
    const int fd = OpenPortEnd(dev);
    // Nobody reads: no line's buffer holds this much, so the write can only
    // end when the device goes.
    const std::string tooMuch(16 * 1024 * 1024, 'x');
    std::atomic<int> result{-1};
    std::thread writer([&] { result.store(dev.Write(tooMuch) ? 1 : 0); });
    // Vanish has to meet a write that is already blocked; called earlier, it could come before the
    // write began, and the release of a waiting writer would go untested.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dev.WaitingForRoom(); }, 10000));
    dev.Vanish();
    writer.join();
    EXPECT_EQ(result.load(), 0) << "the bytes cannot all have gone";
    EXPECT_TRUE(dev.Vanished());
    EXPECT_FALSE(dev.Write("late"));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    // poll reports POLLHUP without being asked for it. Only that bit is tested, as unread bytes
    // may set POLLIN as well.
    EXPECT_NE(p.revents & POLLHUP, 0);
    ::close(fd);
}

}  // namespace
