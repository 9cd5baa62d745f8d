#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/Comm.h"
#include "platform/system/CommTesting.h"
#include "platform/system/Exception.h"
#include "platform/system/PortProblem.h"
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

// A read's total time-out that no read in these tests reaches.
constexpr DWORD kFarOffMs = 600000;

// Waits until the port's input queue holds n bytes: written bytes reach the
// port a moment after they were written, and a read takes them away.
bool WaitForQueue(HANDLE h, DWORD n) {
    DWORD queued = 0;
    while (GetInQueue(h, &queued)) {
        if (queued == n) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return false;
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

// Only serial ports are opened: anything else is refused before it is
// opened at all (opening /dev/tty would take over the user's terminal,
// /dev/ptmx makes a new terminal, a device may act on being opened). The
// ports of pseudo-terminals stand in for devices and are opened.
TEST(Comm, OnlySerialPortsAreOpened) {
    device::SimDevice dev;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    QTemporaryFile plain;
    ASSERT_TRUE(plain.open());
    const QByteArray fifo = folder + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const QByteArray toTty = folder + "/ttyGPS";
    const QByteArray toPtmx = folder + "/ttyUSB9";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/tty"), QFile::decodeName(toTty)));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/ptmx"), QFile::decodeName(toPtmx)));

    std::vector<std::string> opened;
    const commtesting::BeforeOpen::Scope seen(commtesting::beforeOpen, [&](const QByteArray& path) {
        opened.push_back(path.toStdString());
    });
    struct Case {
        QByteArray path;
        int error;
    };
    const Case cases[] = {
        {"/dev/tty", ENOTTY},
        {"/dev/ptmx", ENOTTY},
        {toTty, ENOTTY},
        {toPtmx, ENOTTY},
        {"/dev/null", ENOTTY},
        {"/dev/zero", ENOTTY},
        {QFile::encodeName(plain.fileName()), ENOTTY},
        {folder, ENOTTY},
        {fifo, ENOTTY},
        {"/nonexistent/ttyUSB0", ENOENT},
        {"", ENOENT},
    };
    for (const Case& c : cases) {
        const HANDLE h = CreateFileA(c.path, GENERIC_READ | GENERIC_WRITE, 0);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.path.constData();
        EXPECT_EQ(GetLastError(), c.error) << c.path.constData();
        if (c.error == ENOTTY) {
            EXPECT_EQ(WhyOpenFailed(c.path, GetLastError(), OpenDetails()).Text(),
                      QStringLiteral("not a serial port"));
        }
        CloseHandle(h);
    }
    EXPECT_EQ(opened, std::vector<std::string>()) << "none of them was opened";

    const HANDLE h = CreateFileA(PortOf(dev), GENERIC_READ | GENERIC_WRITE, 0);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(opened, std::vector<std::string>{dev.PortPath()});
    CloseHandle(h);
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
        std::optional<commtesting::GivenUartType> uart;
        if (c.uartType >= 0) {
            uart.emplace(PortOf(dev), c.uartType);
        }
        const HANDLE h = CreateFileA(PortOf(dev), GENERIC_READ | GENERIC_WRITE, 0);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.what;
        if (h == INVALID_HANDLE_VALUE) {
            const PortFailure why = WhyOpenFailed(PortOf(dev), GetLastError(), OpenDetails());
            EXPECT_EQ(why.problem, PortProblem::NoUart) << c.what;
            EXPECT_EQ(why.Text(), QStringLiteral("no serial hardware stands behind this device"));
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
    const HANDLE h = OpenAsTheProgramDoes(dev, kFarOffMs);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const std::string rest(40, 'z');
    ASSERT_TRUE(dev.Write("0123456789"));
    ASSERT_TRUE(WaitForQueue(h, 10));
    // Once the read has taken the first ten bytes, the other forty come: they
    // join them, and the fiftieth ends the read long before its time-out.
    std::thread later([&] {
        if (WaitForQueue(h, 0)) {
            dev.Write(rest);
        }
    });
    char buf[50];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(h, buf, 50, &n));
    later.join();
    EXPECT_EQ(QByteArray(buf, n), QByteArray("0123456789") + rest.c_str());

    // Fewer than asked for: the read waits out its time-out with them.
    COMMTIMEOUTS shortly{};
    shortly.ReadTotalTimeoutConstant = 600;
    ASSERT_TRUE(SetCommTimeouts(h, shortly));
    ASSERT_TRUE(dev.Write("abcdefghij"));
    ASSERT_TRUE(WaitForQueue(h, 10));
    const auto start = Clock::now();
    ASSERT_TRUE(ReadFile(h, buf, 50, &n));
    EXPECT_GE(MsSince(start), 600);
    EXPECT_EQ(QByteArray(buf, n), "abcdefghij");
    CloseHandle(h);
}

// The line hangs up while a read without a time-out waits for more: the
// hang-up ends it, the bytes it has taken are delivered, and only the next
// read fails. (What the line itself still held goes with the hang-up: the
// kernel flushes it.)
TEST(Comm, ReadThatHasBytesWhenTheLineHangsUpDeliversThem) {
    device::SimDevice dev;
    const HANDLE h = OpenAsTheProgramDoes(dev, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(dev.Write("ostatnie"));
    ASSERT_TRUE(WaitForQueue(h, 8));
    std::atomic<bool> readEnded{false};
    std::atomic<bool> closedToEndIt{false};
    std::thread unplug([&] {
        if (!WaitForQueue(h, 0)) {  // the read has taken the bytes
            return;
        }
        dev.Vanish();
        // Should the hang-up not end the read, closing the handle does, so
        // that a failing test does not hang.
        const auto start = Clock::now();
        while (!readEnded.load() && MsSince(start) < 30000) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        if (!readEnded.load()) {
            closedToEndIt.store(true);
            CloseHandle(h);
        }
    });
    char buf[50];
    DWORD n = 0;
    const bool read = ReadFile(h, buf, 50, &n);
    readEnded.store(true);
    unplug.join();
    EXPECT_FALSE(closedToEndIt.load()) << "the hang-up did not end the read";
    EXPECT_TRUE(read);
    EXPECT_EQ(QByteArray(buf, int(n)), "ostatnie");
    COMMTIMEOUTS quick{};
    quick.ReadTotalTimeoutConstant = 100;
    SetCommTimeouts(h, quick);
    EXPECT_FALSE(ReadFile(h, buf, 50, &n));
    EXPECT_EQ(ClassifyFailure(GetLastError()), DeviceFailure::Gone);
    CloseHandle(h);
}

// What a failed read tells: the hang-up (a read of 0), and the errors a
// driver gives for a device that has gone (EIO, and ENXIO or ENODEV from USB
// adapters, which a pseudo-terminal never gives), count as gone; others do
// not. Each fails only once the read's time-out has passed.
TEST(Comm, ReadFailuresThatMeanTheDeviceHasGone) {
    struct Case {
        const char* what;
        ssize_t result;
        int error;
        int lastError;
        DeviceFailure failure;
    };
    const Case cases[] = {
        {"hang-up", 0, 0, EIO, DeviceFailure::Gone},
        {"EIO", -1, EIO, EIO, DeviceFailure::Gone},
        {"ENXIO", -1, ENXIO, ENXIO, DeviceFailure::Gone},
        {"ENODEV", -1, ENODEV, ENODEV, DeviceFailure::Gone},
        {"EINVAL", -1, EINVAL, EINVAL, DeviceFailure::Other},
    };
    device::SimDevice dev;
    const HANDLE h = OpenAsTheProgramDoes(dev);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[50];
    for (const Case& c : cases) {
        int attempts = 0;
        const commtesting::ReadsOf failing(h, [&](int, void*, std::size_t) {
            ++attempts;
            errno = c.error;
            return c.result;
        });
        ASSERT_TRUE(dev.Write("lost"));
        DWORD n = 7;
        const auto start = Clock::now();
        EXPECT_FALSE(ReadFile(h, buf, 50, &n)) << c.what;
        EXPECT_GE(MsSince(start), 100) << c.what;
        EXPECT_EQ(n, 0u) << c.what;
        EXPECT_EQ(attempts, 1) << c.what;
        EXPECT_EQ(GetLastError(), c.lastError) << c.what;
        EXPECT_EQ(ClassifyFailure(GetLastError()), c.failure) << c.what;
        // The bytes stay for the next read, which the seam no longer fails.
    }
    QByteArray got;
    DWORD n = 0;
    while (got.size() < 20 && ReadFile(h, buf, 50, &n) && n > 0) {
        got.append(buf, n);
    }
    EXPECT_EQ(got, "lostlostlostlostlost");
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
    // The read's attempts, seen through the seam: after the first the read
    // holds the device and waits for bytes.
    std::atomic<int> attempts{0};
    const commtesting::ReadsOf seen(h, [&](int fd, void* buffer, std::size_t n) {
        attempts.fetch_add(1);
        return ::read(fd, buffer, n);
    });
    std::atomic<bool> ok{true};
    std::atomic<int> error{0};
    std::thread reader([&] {
        char buf[50];
        DWORD n = 0;
        ok.store(ReadFile(h, buf, 50, &n));
        error.store(GetLastError());
    });
    while (attempts.load() == 0) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(CloseHandle(h));  // returns only once the read has let go
    reader.join();
    // Woken, not ended by its minute-long time-out (which would succeed).
    EXPECT_FALSE(ok.load());
    EXPECT_EQ(error.load(), ECANCELED);
    // The device is free again.
    const HANDLE again = CreateFileA(PortOf(dev), GENERIC_READ | GENERIC_WRITE, 0);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

// Whether the thread tid of this process is blocked in poll(2).
bool BlockedInPoll(pid_t tid) {
    QFile f(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray call = f.readAll().split(' ').value(0).trimmed();
    return call == QByteArray::number(SYS_poll) || call == QByteArray::number(SYS_ppoll);
}

// What ends a wait for an event from another thread, once the wait is
// blocked: bytes, a hang-up, a new mask, a close. The read seam stands in for
// reads alone: with it in place the wait is the device's as before.
TEST(Comm, WaitCommEventEndsForBytesHangUpNewMaskOrClose) {
    struct Case {
        const char* what;
        std::function<void(device::SimDevice&, HANDLE)> act;
        bool ok;
        DWORD event;
        int error;  // when it fails
        bool seam = false;
    };
    const Case cases[] = {
        {"bytes", [](device::SimDevice& dev, HANDLE) { dev.Write("x"); }, true, EV_RXCHAR, 0},
        {"bytes, with the read seam in place",
         [](device::SimDevice& dev, HANDLE) { dev.Write("x"); }, true, EV_RXCHAR, 0, true},
        {"hang-up", [](device::SimDevice& dev, HANDLE) { dev.Vanish(); }, true, EV_ERR, 0},
        {"mask 0", [](device::SimDevice&, HANDLE h) { SetCommMask(h, 0); }, true, 0, 0},
        {"same mask again", [](device::SimDevice&, HANDLE h) { SetCommMask(h, EV_RXCHAR); }, true,
         0, 0},
        {"close", [](device::SimDevice&, HANDLE h) { CloseHandle(h); }, false, 0, ECANCELED},
    };
    for (const Case& c : cases) {
        device::SimDevice dev;
        const HANDLE h = OpenAsTheProgramDoes(dev);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.what;
        ASSERT_TRUE(SetCommMask(h, EV_RXCHAR)) << c.what;
        // An earlier change's wake-up does not end a later wait.
        ASSERT_TRUE(SetCommMask(h, EV_RXCHAR)) << c.what;
        std::optional<commtesting::ReadsOf> seam;
        if (c.seam) {
            seam.emplace(h,
                         [](int fd, void* buffer, std::size_t n) { return ::read(fd, buffer, n); });
        }
        std::atomic<pid_t> tid{0};
        std::atomic<bool> ended{false};
        bool ok = false;
        DWORD event = 99;
        int error = 0;
        std::thread waiter([&] {
            tid.store(pid_t(::syscall(SYS_gettid)));
            ok = WaitCommEvent(h, &event, nullptr);
            error = GetLastError();
            ended.store(true);
        });
        while (tid.load() == 0 || !BlockedInPoll(tid.load())) {
            ASSERT_FALSE(ended.load()) << c.what << ": the wait ended by itself";
            std::this_thread::sleep_for(milliseconds(1));
        }
        c.act(dev, h);
        waiter.join();
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(event, c.event) << c.what;
        if (!c.ok) {
            EXPECT_EQ(error, c.error) << c.what;
        }
        CloseHandle(h);
    }
}

// Waits that end at once: for bytes already there, and those that cannot
// wait.
TEST(Comm, WaitCommEventThatEndsAtOnce) {
    device::SimDevice dev;
    const HANDLE h = OpenAsTheProgramDoes(dev);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD event = 99;
    EXPECT_FALSE(WaitCommEvent(h, &event, nullptr)) << "no event chosen";
    EXPECT_EQ(GetLastError(), EINVAL);
    EXPECT_EQ(event, 0u);

    ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
    int overlapped = 0;
    EXPECT_FALSE(WaitCommEvent(h, &event, &overlapped));
    EXPECT_EQ(GetLastError(), EINVAL);

    ASSERT_TRUE(dev.Write("ready"));
    ASSERT_TRUE(WaitForQueue(h, 5));
    event = 0;
    EXPECT_TRUE(WaitCommEvent(h, &event, nullptr));
    EXPECT_EQ(event, EV_RXCHAR);
    // Waiting takes nothing away.
    char buf[50];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(h, buf, 50, &n));
    EXPECT_EQ(QByteArray(buf, int(n)), "ready");

    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(WaitCommEvent(h, &event, nullptr));
    EXPECT_EQ(GetLastError(), EBADF);
    EXPECT_FALSE(SetCommMask(h, EV_RXCHAR));
    EXPECT_EQ(GetLastError(), EBADF);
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
