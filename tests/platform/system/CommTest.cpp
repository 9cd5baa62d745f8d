#include <gtest/gtest.h>
#include <termios.h>

#include <QTemporaryFile>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/system/Comm.h"
#include "platform/system/Exception.h"
#include "tests/support/Samples.h"
#include "tools/device/SimDevice.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

QByteArray PortOf(const device::SimDevice& dev) {
    return QByteArray::fromStdString(dev.PortPath());
}

// The port set up as the program sets it: time-outs, then 9600,N,8,1.
HANDLE OpenAsTheProgramDoes(const device::SimDevice& dev, DWORD totalTimeoutMs = 100) {
    const HANDLE h = CreateFileA(PortOf(dev), GENERIC_READ | GENERIC_WRITE, 0);
    if (h == INVALID_HANDLE_VALUE) {
        return h;
    }
    COMMTIMEOUTS t{};
    t.ReadTotalTimeoutConstant = totalTimeoutMs;
    EXPECT_TRUE(SetCommTimeouts(h, t));
    DCB dcb{};
    EXPECT_TRUE(GetCommState(h, dcb));
    EXPECT_TRUE(BuildCommDCBA("9600,N,8,1", dcb));
    EXPECT_TRUE(SetCommState(h, dcb));
    return h;
}

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - t).count();
}

TEST(Comm, LineIsRaw9600EightNoneOneWithoutFlowControl) {
    device::SimDevice dev;
    // Start from a line that is anything but: cooked, fast, two stop bits,
    // both kinds of flow control.
    termios before{};
    ASSERT_TRUE(dev.GetLineSettings(before));
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_iflag |= ICRNL | IXON | IXOFF | IXANY | ISTRIP;
    before.c_oflag |= OPOST;
    before.c_cflag |= CSTOPB | CRTSCTS;
    cfsetispeed(&before, B115200);
    cfsetospeed(&before, B115200);
    ASSERT_TRUE(dev.SetLineSettings(before));
    ASSERT_TRUE(dev.GetLineSettings(before));

    const HANDLE h = OpenAsTheProgramDoes(dev);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    termios t{};
    ASSERT_TRUE(dev.GetLineSettings(t));
    EXPECT_EQ(cfgetispeed(&t), speed_t(B9600));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);

    DCB dcb{};
    ASSERT_TRUE(GetCommState(h, dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_FALSE(dcb.fOutxCtsFlow || dcb.fOutX || dcb.fInX);

    // Closing brings the line's original settings back.
    ASSERT_TRUE(CloseHandle(h));
    termios after{};
    ASSERT_TRUE(dev.GetLineSettings(after));
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetispeed(&after), speed_t(B115200));
}

TEST(Comm, EveryByteValuePassesUnchanged) {
    device::SimDevice dev;
    const HANDLE h = OpenAsTheProgramDoes(dev);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const QByteArray all = samples::AllByteValues();
    ASSERT_TRUE(dev.Write(all.constData(), std::size_t(all.size())));
    QByteArray got;
    char buf[50];
    for (int i = 0; i < 20 && got.size() < all.size(); ++i) {
        DWORD n = 0;
        ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n));
        got.append(buf, n);
    }
    EXPECT_EQ(got, all);
    CloseHandle(h);
}

TEST(Comm, SecondOpenerIsRefusedUntilTheFirstCloses) {
    device::SimDevice dev;
    const HANDLE first = CreateFileA(PortOf(dev), GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA(PortOf(dev), GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), EBUSY);
    EXPECT_EQ(SystemErrorText(EBUSY), QStringLiteral("Device or resource busy"));
    ASSERT_TRUE(CloseHandle(first));
    const HANDLE again = CreateFileA(PortOf(dev), GENERIC_READ | GENERIC_WRITE, 0);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST(Comm, OnlyTerminalsOpen) {
    QTemporaryFile plain;
    ASSERT_TRUE(plain.open());
    struct Case {
        QByteArray path;
        int error;
    };
    const Case cases[] = {
        {"/dev/null", ENOTTY},
        {QFile::encodeName(plain.fileName()), ENOTTY},
        {"/nonexistent/ttyUSB0", ENOENT},
        {"", ENOENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CreateFileA(c.path, GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE)
            << c.path.constData();
        EXPECT_EQ(GetLastError(), c.error) << c.path.constData();
    }
}

// A port of the 8250 driver that reports no UART type has nothing behind
// it. Ports of other drivers (the pseudo-terminals here) are not asked.
TEST(Comm, PortWithoutAUartIsRefused) {
    device::SimDevice dev;
    const struct {
        const char* what;
        int uartType;  // -1: not an 8250 port
        bool opens;
    } cases[] = {
        {"PORT_UNKNOWN", 0, false},
        {"16550A", 4, true},
        {"another driver", -1, true},
    };
    for (const auto& c : cases) {
        std::optional<UartTypeOverride> uart;
        if (c.uartType >= 0) {
            uart.emplace(PortOf(dev), c.uartType);
        }
        const HANDLE h = CreateFileA(PortOf(dev), GENERIC_READ | GENERIC_WRITE, 0);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.what;
        if (h == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(ClassifyFailure(GetLastError()), DeviceFailure::NoHardware) << c.what;
            EXPECT_EQ(DeviceErrorText(GetLastError()),
                      QStringLiteral("no serial hardware stands behind this device"));
        }
        CloseHandle(h);
    }
}

TEST(Comm, ClosedHandlesStayDeadAndAreNeverReused) {
    device::SimDevice dev;
    const HANDLE first = OpenAsTheProgramDoes(dev);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(first));
    const HANDLE second = OpenAsTheProgramDoes(dev);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_NE(second, first);

    ASSERT_TRUE(dev.Write("x"));
    char buf[50];
    DWORD n = 7;
    EXPECT_FALSE(ReadFile(first, buf, sizeof buf, &n));  // the old handle reads nothing...
    EXPECT_EQ(GetLastError(), EBADF);
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_FALSE(CloseHandle(NULL_HANDLE));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    ASSERT_TRUE(ReadFile(second, buf, sizeof buf, &n));  // ...and takes nothing from the new one
    EXPECT_EQ(QByteArray(buf, n), "x");
    CloseHandle(second);
}

// What a read of up to 50 bytes with a 100 ms total time-out returns.
TEST(Comm, ReadReturnsFiftyAtOnceOrWhatCameByTheTimeOut) {
    device::SimDevice dev;
    const HANDLE h = OpenAsTheProgramDoes(dev);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[100];

    // 120 bytes queued: 50, 50, then the last 20 when the time-out ends.
    ASSERT_TRUE(dev.Write(std::string(120, 'a')));
    std::vector<DWORD> sizes;
    for (int i = 0; i < 3; ++i) {
        DWORD n = 0;
        ASSERT_TRUE(ReadFile(h, buf, 50, &n));
        sizes.push_back(n);
    }
    EXPECT_EQ(sizes, (std::vector<DWORD>{50, 50, 20}));

    // Nothing arrives: no bytes, and not before the time-out.
    auto start = Clock::now();
    DWORD n = 99;
    ASSERT_TRUE(ReadFile(h, buf, 50, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_GE(MsSince(start), 100);
    CloseHandle(h);
}

// The input queue tells how much a read would take at once.
TEST(Comm, InQueueCountsTheBytesWaitingToBeRead) {
    device::SimDevice dev;
    const HANDLE h = OpenAsTheProgramDoes(dev);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD queued = 99;
    ASSERT_TRUE(GetInQueue(h, &queued));
    EXPECT_EQ(queued, 0u);

    ASSERT_TRUE(dev.Write(std::string(120, 'q')));
    // The line hands the bytes to the port a moment after they were written.
    const auto start = Clock::now();
    while (GetInQueue(h, &queued) && queued < 120 && MsSince(start) < 10000) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_EQ(queued, 120u);
    char buf[100];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(h, buf, 50, &n));
    ASSERT_EQ(n, 50u);
    ASSERT_TRUE(GetInQueue(h, &queued));
    EXPECT_EQ(queued, 70u);
    // A read of what the queue holds returns at once, long before its time-out.
    COMMTIMEOUTS slow{};
    slow.ReadTotalTimeoutConstant = 60000;
    ASSERT_TRUE(SetCommTimeouts(h, slow));
    const auto readStart = Clock::now();
    ASSERT_TRUE(ReadFile(h, buf, queued, &n));
    EXPECT_EQ(n, 70u);
    EXPECT_LT(MsSince(readStart), 30000);
    ASSERT_TRUE(GetInQueue(h, &queued));
    EXPECT_EQ(queued, 0u);

    ASSERT_TRUE(CloseHandle(h));
    queued = 99;
    EXPECT_FALSE(GetInQueue(h, &queued));
    EXPECT_EQ(GetLastError(), EBADF);
    EXPECT_EQ(queued, 0u);
    EXPECT_FALSE(GetInQueue(NULL_HANDLE, &queued));
    EXPECT_FALSE(GetInQueue(INVALID_HANDLE_VALUE, &queued));
}

TEST(Comm, ReadGathersBytesThatComeBeforeItsTimeOut) {
    device::SimDevice dev;
    // A longer time-out than the program's, so that the second write lands
    // inside it even on a busy machine.
    const HANDLE h = OpenAsTheProgramDoes(dev, 600);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(dev.Write("0123456789"));
    std::thread later([&] {
        std::this_thread::sleep_for(milliseconds(40));
        dev.Write("abcdefghij");
    });
    char buf[50];
    DWORD n = 0;
    const auto start = Clock::now();
    ASSERT_TRUE(ReadFile(h, buf, 50, &n));
    const auto elapsed = MsSince(start);
    later.join();
    EXPECT_EQ(QByteArray(buf, n), "0123456789abcdefghij");
    EXPECT_GE(elapsed, 600);

    // 50 bytes end the read at once, long before its time-out.
    COMMTIMEOUTS slow{};
    slow.ReadTotalTimeoutConstant = 30000;
    ASSERT_TRUE(SetCommTimeouts(h, slow));
    ASSERT_TRUE(dev.Write(std::string(50, 'z')));
    const auto start50 = Clock::now();
    ASSERT_TRUE(ReadFile(h, buf, 50, &n));
    EXPECT_EQ(n, 50u);
    EXPECT_LT(MsSince(start50), 15000);
    CloseHandle(h);
}

// The line hangs up while a read waits for more: the bytes it has taken are
// delivered, and only the next read fails. (What the line itself still held
// goes with the hang-up: the kernel flushes it.)
TEST(Comm, ReadThatHasBytesWhenTheLineHangsUpDeliversThem) {
    device::SimDevice dev;
    const HANDLE h = OpenAsTheProgramDoes(dev, 5000);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::thread unplug([&] {
        dev.Write("ostatnie");
        std::this_thread::sleep_for(milliseconds(300));  // well inside the read's 5 s
        dev.Vanish();
    });
    char buf[50];
    DWORD n = 0;
    const auto start = Clock::now();
    const bool read = ReadFile(h, buf, 50, &n);
    unplug.join();
    EXPECT_TRUE(read);
    EXPECT_EQ(QByteArray(buf, int(n)), "ostatnie");
    EXPECT_LT(MsSince(start), 4000) << "the hang-up ends the read";
    COMMTIMEOUTS quick{};
    quick.ReadTotalTimeoutConstant = 100;
    SetCommTimeouts(h, quick);
    EXPECT_FALSE(ReadFile(h, buf, 50, &n));
    EXPECT_EQ(ClassifyFailure(GetLastError()), DeviceFailure::Gone);
    CloseHandle(h);
}

TEST(Comm, VanishedDeviceFailsOnlyOncePerTimeOut) {
    device::SimDevice dev;
    const HANDLE h = OpenAsTheProgramDoes(dev);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[50];
    DWORD n = 0;
    ASSERT_TRUE(dev.Write("before"));
    ASSERT_TRUE(ReadFile(h, buf, 50, &n));
    EXPECT_EQ(QByteArray(buf, n), "before");
    // (Linux drops what a pseudo-terminal still holds when its far end goes,
    // as an unplugged adapter loses its buffer.)
    dev.Vanish();
    DWORD queued = 99;
    EXPECT_FALSE(GetInQueue(h, &queued));  // a hung-up line has no queue
    EXPECT_EQ(queued, 0u);

    // A loop on the gone device for a second wakes about ten times, not
    // thousands.
    int reads = 0;
    int failures = 0;
    const auto start = Clock::now();
    while (MsSince(start) < 1000) {
        ++reads;
        if (!ReadFile(h, buf, 50, &n)) {
            ++failures;
            EXPECT_EQ(n, 0u);
        }
    }
    EXPECT_LE(reads, 11);
    EXPECT_EQ(failures, reads);
    EXPECT_TRUE(CloseHandle(h));
}

TEST(Comm, CloseFromAnotherThreadEndsAReadInProgress) {
    device::SimDevice dev;
    const HANDLE h = OpenAsTheProgramDoes(dev, 60000);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::atomic<bool> ok{true};
    std::atomic<int> error{0};
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        char buf[50];
        DWORD n = 0;
        reading.store(true);
        ok.store(ReadFile(h, buf, 50, &n));
        error.store(GetLastError());
    });
    while (!reading.load()) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(milliseconds(50));
    const auto start = Clock::now();
    EXPECT_TRUE(CloseHandle(h));  // returns only once the read has let go
    reader.join();
    EXPECT_LT(MsSince(start), 30000);  // not the read's minute-long time-out
    EXPECT_FALSE(ok.load());
    EXPECT_EQ(error.load(), ECANCELED);
    // The device is free again.
    const HANDLE again = CreateFileA(PortOf(dev), GENERIC_READ | GENERIC_WRITE, 0);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST(Comm, ModeTextsAndLineSettingsTheDeviceRefuses) {
    struct Case {
        const char* mode;
        bool ok;
        DWORD baud;
        BYTE parity;
        BYTE size;
        BYTE stop;
    };
    const Case cases[] = {
        {"9600,N,8,1", true, 9600, NOPARITY, 8, ONESTOPBIT},
        {"19200,e,7,2", true, 19200, EVENPARITY, 7, TWOSTOPBITS},
        {" 1200 , O , 5 , 2 ", true, 1200, ODDPARITY, 5, TWOSTOPBITS},
        {"9600,M,8,1", false, 0, 0, 0, 0},
        {"9600,N,8,1.5", false, 0, 0, 0, 0},
        {"9600,N,8", false, 0, 0, 0, 0},
        {"9600,X,8,1", false, 0, 0, 0, 0},
        {"9600,N,9,1", false, 0, 0, 0, 0},
        {"9600,N,8,3", false, 0, 0, 0, 0},
        {"fast,N,8,1", false, 0, 0, 0, 0},
        {"0,N,8,1", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DCB dcb{};
        dcb.BaudRate = 4711;
        dcb.fOutX = dcb.fInX = dcb.fOutxCtsFlow = true;
        EXPECT_EQ(BuildCommDCBA(c.mode, dcb), c.ok) << c.mode;
        if (c.ok) {
            EXPECT_EQ(dcb.BaudRate, c.baud) << c.mode;
            EXPECT_EQ(dcb.Parity, c.parity) << c.mode;
            EXPECT_EQ(dcb.ByteSize, c.size) << c.mode;
            EXPECT_EQ(dcb.StopBits, c.stop) << c.mode;
            EXPECT_FALSE(dcb.fOutX || dcb.fInX || dcb.fOutxCtsFlow) << c.mode;
        } else {
            EXPECT_EQ(dcb.BaudRate, 4711u) << c.mode;  // untouched
        }
    }

    device::SimDevice dev;
    const HANDLE h = OpenAsTheProgramDoes(dev);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DCB odd{};
    ASSERT_TRUE(GetCommState(h, odd));
    odd.BaudRate = 12345;  // no such speed
    EXPECT_FALSE(SetCommState(h, odd));
    DCB parity{};
    ASSERT_TRUE(GetCommState(h, parity));
    ASSERT_TRUE(BuildCommDCBA("9600,E,7,1", parity));
    EXPECT_FALSE(SetCommState(h, parity));  // a pseudo-terminal keeps 8 bits, no parity
    CloseHandle(h);
}

}  // namespace
