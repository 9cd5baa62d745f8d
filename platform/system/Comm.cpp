#include "platform/system/Comm.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <QList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/system/Exception.h"
#include "platform/system/PortLock.h"
#include "platform/system/SerialDevices.h"
#include "platform/system/SysRoots.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Device {
    int fd = -1;
    int wake = -1;  // eventfd that CloseHandle signals to end a read in progress
    termios original{};
    COMMTIMEOUTS timeouts{};
    QByteArray lockFile;  // the lock file this handle holds; empty: none
    int leases = 0;
    bool closing = false;
};

// The open devices by handle. Never destroyed, so a late caller at process
// exit still finds a valid table.
struct Table {
    std::mutex m;
    std::condition_variable released;
    std::map<HANDLE, std::unique_ptr<Device>> open;
    HANDLE next = 1;
};

Table& table() {
    static Table* t = new Table;
    return *t;
}

thread_local int lastError = 0;

// The UART types that tests give devices, by the device's real path.
struct UartOverrides {
    std::mutex m;
    std::map<QByteArray, int> types;
};

UartOverrides& uartOverrides() {
    static UartOverrides* o = new UartOverrides;
    return *o;
}

// The UART type of an 8250 port, -1 for anything else (other drivers are not
// asked: not all of them fill the type in). fd is the open device, or -1 when
// it could not be opened; sysfs answers then.
int UartType(const QByteArray& path, int fd) {
    {
        UartOverrides& o = uartOverrides();
        std::lock_guard lock(o.m);
        if (!o.types.empty()) {
            const auto it = o.types.find(RealPath(path));
            if (it != o.types.end()) {
                return it->second;
            }
        }
    }
    if (fd < 0) {
        return IsPhantomUart(Roots(), path) ? 0 : -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) ||
        !Is8250Port(::major(st.st_rdev), ::minor(st.st_rdev))) {
        return -1;
    }
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0) {
        return -1;
    }
    return info.type;
}

// Whether an open handle of this process holds the lock file.
bool HeldHere(const QByteArray& lockFile) {
    if (lockFile.isEmpty()) {
        return false;
    }
    Table& t = table();
    std::lock_guard lock(t.m);
    return std::any_of(t.open.begin(), t.open.end(),
                       [&](const auto& entry) { return entry.second->lockFile == lockFile; });
}

// Removes the lock files of the handles still open when the process ends.
void ReleaseLocksAtExit() {
    // A thread that holds the table for ever must not hold up the exit; its
    // locks are then left for the next opener to find stale.
    Table& t = table();
    std::unique_lock lock(t.m, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;
    }
    for (const auto& [handle, device] : t.open) {
        ReleasePortLock(device->lockFile);
    }
}

bool Fail(int error) {
    lastError = error;
    return false;
}

// A lease on an open device: while it is held, the descriptor stays open and
// belongs to that device. A device being closed grants no new leases.
class Lease {
public:
    explicit Lease(HANDLE handle) {
        Table& t = table();
        std::lock_guard lock(t.m);
        auto it = t.open.find(handle);
        if (it == t.open.end() || it->second->closing) {
            return;
        }
        device_ = it->second.get();
        ++device_->leases;
        fd = device_->fd;
        wake = device_->wake;
        timeouts = device_->timeouts;
    }
    ~Lease() {
        if (device_ == nullptr) {
            return;
        }
        Table& t = table();
        std::lock_guard lock(t.m);
        if (--device_->leases == 0 && device_->closing) {
            t.released.notify_all();
        }
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    explicit operator bool() const { return device_ != nullptr; }
    Device* device() const { return device_; }

    int fd = -1;
    int wake = -1;
    COMMTIMEOUTS timeouts{};

private:
    Device* device_ = nullptr;
};

struct BaudSpeed {
    DWORD baud;
    speed_t speed;
};

constexpr BaudSpeed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {3000000, B3000000}, {4000000, B4000000},
};

bool BaudToSpeed(DWORD baud, speed_t& speed) {
    for (const auto& s : kSpeeds) {
        if (s.baud == baud) {
            speed = s.speed;
            return true;
        }
    }
    return false;
}

DWORD SpeedToBaud(speed_t speed) {
    for (const auto& s : kSpeeds) {
        if (s.speed == speed) {
            return s.baud;
        }
    }
    return 0;
}

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    // Rounded up, so that a wait never ends before the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return int(std::min<long long>(ms, 24LL * 3600 * 1000));
}

// Waits until the deadline (or for ever) unless the device is closed first.
void WaitForWake(int wake, bool hasDeadline, Clock::time_point deadline) {
    for (;;) {
        const int timeout = hasDeadline ? MillisecondsUntil(deadline) : -1;
        if (hasDeadline && timeout == 0) {
            return;
        }
        pollfd p{wake, POLLIN, 0};
        const int r = ::poll(&p, 1, timeout);
        if (r > 0) {
            return;
        }
        if (r < 0 && errno != EINTR) {
            return;
        }
    }
}

}  // namespace

int GetLastError() {
    return lastError;
}

DeviceFailure ClassifyFailure(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENODEV:
        case ENXIO:
        case EIO:  // a hung-up line: read ends, or an open of one being removed
            return DeviceFailure::Gone;
        case EBUSY:
            return DeviceFailure::Busy;
        case EACCES:
        case EPERM:
            return DeviceFailure::Denied;
        case ENOMEDIUM:
            return DeviceFailure::NoHardware;
        default:
            return DeviceFailure::Other;
    }
}

QString DeviceErrorText(int error) {
    if (error == ENOMEDIUM) {
        return QStringLiteral("no serial hardware stands behind this device");
    }
    return SystemErrorText(error);
}

UartTypeOverride::UartTypeOverride(const QByteArray& path, int uartType) : real_(RealPath(path)) {
    UartOverrides& o = uartOverrides();
    std::lock_guard lock(o.m);
    o.types[real_] = uartType;
}

UartTypeOverride::~UartTypeOverride() {
    UartOverrides& o = uartOverrides();
    std::lock_guard lock(o.m);
    o.types.erase(real_);
}

qint64 NodeAgeMs(const QByteArray& path) {
    struct stat st {};
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0) {
        return -1;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 ms = (qint64(now.tv_sec) - qint64(st.st_ctim.tv_sec)) * 1000 +
                      (qint64(now.tv_nsec) - qint64(st.st_ctim.tv_nsec)) / 1000000;
    return std::max<qint64>(ms, 0);
}

HANDLE CreateFileA(const QByteArray& path, DWORD desiredAccess, DWORD shareMode) {
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const bool read = (desiredAccess & GENERIC_READ) != 0;
    const bool write = (desiredAccess & GENERIC_WRITE) != 0;
    if (read && write) {
        flags |= O_RDWR;
    } else if (write) {
        flags |= O_WRONLY;
    } else if (read) {
        flags |= O_RDONLY;
    } else {
        Fail(EINVAL);
        return INVALID_HANDLE_VALUE;
    }
    if (path.isEmpty() || path.contains('\0')) {
        Fail(ENOENT);
        return INVALID_HANDLE_VALUE;
    }

    // The lock file first, as serial programs keep it: a device that another
    // program has locked is not even opened (opening raises its modem lines,
    // and TIOCEXCL is the device's, not this opener's).
    QByteArray lockFile;
    if (shareMode == 0) {
        lockFile = LockFileFor(path, Roots().lock);
        if (HeldHere(lockFile)) {
            Fail(EBUSY);  // by another handle of this process
            return INVALID_HANDLE_VALUE;
        }
        switch (lockFile.isEmpty() ? LockOutcome::Unavailable : TakePortLock(lockFile)) {
            case LockOutcome::Taken:
                break;
            case LockOutcome::Held:
                Fail(EBUSY);
                return INVALID_HANDLE_VALUE;
            case LockOutcome::Unavailable:
                lockFile.clear();  // flock and TIOCEXCL go on alone
                break;
        }
    }

    const int fd = ::open(path.constData(), flags);
    if (fd < 0) {
        const int error = errno;
        ReleasePortLock(lockFile);
        // The kernel may refuse to open a port without a UART at all.
        Fail(error == EIO && UartType(path, -1) == 0 ? ENOMEDIUM : error);
        return INVALID_HANDLE_VALUE;
    }
    bool exclusive = false;
    bool rawSet = false;
    termios original{};
    auto undo = [&](int error) {
        if (rawSet) {
            ::tcsetattr(fd, TCSANOW, &original);
        }
        if (exclusive) {
            ::ioctl(fd, TIOCNXCL);
        }
        ::close(fd);  // also drops the flock
        ReleasePortLock(lockFile);
        Fail(error);
        return INVALID_HANDLE_VALUE;
    };

    if (!::isatty(fd)) {
        return undo(ENOTTY);
    }
    if (UartType(path, fd) == 0) {
        return undo(ENOMEDIUM);
    }
    if (shareMode == 0) {
        // flock keeps out every opener that honours it, root included;
        // TIOCEXCL keeps out the others (except root).
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            return undo(errno == EWOULDBLOCK ? EBUSY : errno);
        }
        if (::ioctl(fd, TIOCEXCL) != 0) {
            return undo(errno);
        }
        exclusive = true;
    }
    if (::tcgetattr(fd, &original) != 0) {
        return undo(errno);
    }
    termios raw = original;
    ::cfmakeraw(&raw);  // no echo, no canonical input, no translation, no stripping
    raw.c_iflag &= ~tcflag_t(IXANY);
    raw.c_cflag |= CREAD | CLOCAL;
    // VMIN 1 makes an empty non-blocking read report EAGAIN, so that a read
    // of 0 bytes can only mean the device has gone.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        return undo(errno);
    }
    rawSet = true;
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        return undo(errno);
    }

    if (!lockFile.isEmpty()) {
        static const bool atExit = std::atexit(ReleaseLocksAtExit) == 0;
        (void)atExit;
    }
    auto device = std::make_unique<Device>();
    device->fd = fd;
    device->wake = wake;
    device->original = original;
    device->lockFile = lockFile;
    Table& t = table();
    std::lock_guard lock(t.m);
    const HANDLE handle = t.next++;
    t.open.emplace(handle, std::move(device));
    return handle;
}

bool CloseHandle(HANDLE handle) {
    Table& t = table();
    std::unique_ptr<Device> device;
    {
        std::unique_lock lock(t.m);
        auto it = t.open.find(handle);
        if (it == t.open.end() || it->second->closing) {
            return Fail(EBADF);
        }
        Device& d = *it->second;
        d.closing = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(d.wake, &one, sizeof one);
        t.released.wait(lock, [&] { return d.leases == 0; });
        it = t.open.find(handle);
        device = std::move(it->second);
        t.open.erase(it);
    }
    // A device that has gone refuses the restore; there is nothing to restore then.
    ::tcsetattr(device->fd, TCSANOW, &device->original);
    ::ioctl(device->fd, TIOCNXCL);
    ::flock(device->fd, LOCK_UN);
    ::close(device->fd);
    ::close(device->wake);
    ReleasePortLock(device->lockFile);
    return true;
}

bool SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) {
    Lease lease(handle);
    if (!lease) {
        return Fail(EBADF);
    }
    std::lock_guard lock(table().m);
    lease.device()->timeouts = timeouts;
    return true;
}

bool GetCommState(HANDLE handle, DCB& dcb) {
    Lease lease(handle);
    if (!lease) {
        return Fail(EBADF);
    }
    termios t{};
    if (::tcgetattr(lease.fd, &t) != 0) {
        return Fail(errno);
    }
    dcb.BaudRate = SpeedToBaud(::cfgetispeed(&t));
    switch (t.c_cflag & CSIZE) {
        case CS5:
            dcb.ByteSize = 5;
            break;
        case CS6:
            dcb.ByteSize = 6;
            break;
        case CS7:
            dcb.ByteSize = 7;
            break;
        default:
            dcb.ByteSize = 8;
            break;
    }
    if ((t.c_cflag & PARENB) == 0) {
        dcb.Parity = NOPARITY;
    } else {
        dcb.Parity = (t.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
    }
    dcb.fParity = (t.c_iflag & INPCK) != 0;
    dcb.StopBits = (t.c_cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fOutxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    dcb.fOutX = (t.c_iflag & IXON) != 0;
    dcb.fInX = (t.c_iflag & IXOFF) != 0;
    return true;
}

bool BuildCommDCBA(const char* mode, DCB& dcb) {
    if (mode == nullptr) {
        return Fail(EINVAL);
    }
    const QList<QByteArray> parts = QByteArray(mode).split(',');
    if (parts.size() != 4) {
        return Fail(EINVAL);
    }
    const QByteArray baudText = parts[0].trimmed();
    const QByteArray parityText = parts[1].trimmed().toUpper();
    const QByteArray dataText = parts[2].trimmed();
    const QByteArray stopText = parts[3].trimmed();

    bool ok = false;
    const uint baud = baudText.toUInt(&ok);
    if (!ok || baud == 0 || baudText.startsWith('+')) {
        return Fail(EINVAL);
    }
    BYTE parity = NOPARITY;
    if (parityText == "N") {
        parity = NOPARITY;
    } else if (parityText == "O") {
        parity = ODDPARITY;
    } else if (parityText == "E") {
        parity = EVENPARITY;
    } else {
        return Fail(EINVAL);
    }
    if (dataText.size() != 1 || dataText[0] < '5' || dataText[0] > '8') {
        return Fail(EINVAL);
    }
    BYTE stop = ONESTOPBIT;
    if (stopText == "1") {
        stop = ONESTOPBIT;
    } else if (stopText == "2") {
        stop = TWOSTOPBITS;
    } else {
        return Fail(EINVAL);
    }

    dcb.BaudRate = baud;
    dcb.Parity = parity;
    dcb.fParity = parity != NOPARITY;
    dcb.ByteSize = BYTE(dataText[0] - '0');
    dcb.StopBits = stop;
    dcb.fOutxCtsFlow = false;
    dcb.fOutX = false;
    dcb.fInX = false;
    return true;
}

bool SetCommState(HANDLE handle, const DCB& dcb) {
    Lease lease(handle);
    if (!lease) {
        return Fail(EBADF);
    }
    speed_t speed = B0;
    if (!BaudToSpeed(dcb.BaudRate, speed)) {
        return Fail(EINVAL);
    }
    tcflag_t size = 0;
    switch (dcb.ByteSize) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return Fail(EINVAL);
    }
    tcflag_t parity = 0;
    switch (dcb.Parity) {
        case NOPARITY:
            parity = 0;
            break;
        case ODDPARITY:
            parity = PARENB | PARODD;
            break;
        case EVENPARITY:
            parity = PARENB;
            break;
        default:
            return Fail(EINVAL);
    }
    tcflag_t stop = 0;
    if (dcb.StopBits == TWOSTOPBITS) {
        stop = CSTOPB;
    } else if (dcb.StopBits != ONESTOPBIT) {
        return Fail(EINVAL);
    }
    const tcflag_t hardware = dcb.fOutxCtsFlow ? CRTSCTS : 0;

    termios t{};
    if (::tcgetattr(lease.fd, &t) != 0) {
        return Fail(errno);
    }
    const tcflag_t cmask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    t.c_cflag = (t.c_cflag & ~cmask) | size | parity | stop | hardware | CREAD | CLOCAL;
    t.c_iflag &= ~tcflag_t(INPCK | IXON | IXOFF | IXANY);
    t.c_iflag |= (dcb.fParity ? INPCK : 0) | (dcb.fOutX ? IXON : 0) | (dcb.fInX ? IXOFF : 0);
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) {
        return Fail(errno);
    }
    if (::tcsetattr(lease.fd, TCSANOW, &t) != 0) {
        return Fail(errno);
    }
    // tcsetattr succeeds when any part of the change took; check that all did.
    termios back{};
    if (::tcgetattr(lease.fd, &back) != 0) {
        return Fail(errno);
    }
    const tcflag_t imask = INPCK | IXON | IXOFF;
    if ((back.c_cflag & cmask) != (t.c_cflag & cmask) ||
        (back.c_iflag & imask) != (t.c_iflag & imask) || ::cfgetispeed(&back) != speed ||
        ::cfgetospeed(&back) != speed) {
        return Fail(EINVAL);
    }
    return true;
}

bool GetInQueue(HANDLE handle, DWORD* queued) {
    if (queued != nullptr) {
        *queued = 0;
    }
    Lease lease(handle);
    if (!lease) {
        return Fail(EBADF);
    }
    int n = 0;
    if (::ioctl(lease.fd, FIONREAD, &n) != 0) {
        return Fail(errno);
    }
    if (queued != nullptr) {
        *queued = DWORD(std::max(n, 0));
    }
    return true;
}

bool ReadFile(HANDLE handle, void* buffer, DWORD n, DWORD* bytesRead) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    Lease lease(handle);
    if (!lease) {
        return Fail(EBADF);
    }
    const COMMTIMEOUTS& to = lease.timeouts;
    const std::uint64_t totalMs =
        std::uint64_t(to.ReadTotalTimeoutMultiplier) * n + to.ReadTotalTimeoutConstant;
    const bool hasTotal = totalMs > 0;
    const bool hasInterval = to.ReadIntervalTimeout > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(totalMs);

    auto* out = static_cast<char*>(buffer);
    DWORD got = 0;
    int error = 0;
    while (got < n) {
        const ssize_t r = ::read(lease.fd, out + got, n - got);
        if (r > 0) {
            got += DWORD(r);
            continue;
        }
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r == 0 || errno != EAGAIN) {
            // Hang-up (0) or a read error: the device has gone.
            error = r == 0 ? EIO : errno;
            break;
        }
        int timeout = hasTotal ? MillisecondsUntil(deadline) : -1;
        if (hasTotal && timeout == 0) {
            break;
        }
        bool intervalLimits = false;
        if (got > 0 && hasInterval && (timeout < 0 || int(to.ReadIntervalTimeout) < timeout)) {
            timeout = int(std::min<DWORD>(to.ReadIntervalTimeout, 24u * 3600 * 1000));
            intervalLimits = true;
        }
        pollfd fds[2] = {{lease.fd, POLLIN, 0}, {lease.wake, POLLIN, 0}};
        const int p = ::poll(fds, 2, timeout);
        if (p < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        if (p == 0) {
            if (intervalLimits) {
                break;
            }
            continue;  // the next round sees the deadline
        }
        if (fds[1].revents != 0) {
            if (got == 0) {
                return Fail(ECANCELED);
            }
            break;
        }
        // Readable, or hung up: the next read tells which.
    }
    if (error != 0 && got == 0) {
        // Deliver the failure no earlier than the time-out, so that a caller
        // looping on a vanished device does not spin.
        WaitForWake(lease.wake, hasTotal, deadline);
        return Fail(error);
    }
    if (bytesRead != nullptr) {
        *bytesRead = got;
    }
    return true;
}

}  // namespace platform
