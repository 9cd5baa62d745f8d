// Opening and closing serial devices (Comm.h): the lock file, the exclusive
// open, the raw line, and giving everything back on close.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "platform/system/Comm.h"
#include "platform/system/CommHandles.h"
#include "platform/system/CommTesting.h"
#include "platform/system/CommUart.h"
#include "platform/system/PortLock.h"
#include "platform/system/PortUsers.h"
#include "platform/system/SerialDevices.h"
#include "platform/system/SysRoots.h"

namespace commtesting {
BeforeOpen beforeOpen;
}  // namespace commtesting

namespace platform {

using comm::Fail;

HANDLE CreateFileA(const QByteArray& path, DWORD desiredAccess, DWORD shareMode,
                   OpenDetails* details) {
    OpenDetails ignored;
    OpenDetails& report = details != nullptr ? *details : ignored;
    report.real.clear();
    report.holder.reset();
    report.lookCutShort = false;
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

    // The path is followed once: the lock is named from where it leads, and
    // that node, not the path again, is what is opened.
    errno = 0;
    const QByteArray real = RealPath(path);
    if (real.isEmpty()) {
        Fail(errno != 0 ? errno : ENOENT);
        return INVALID_HANDLE_VALUE;
    }
    report.real = real;
    // Only serial ports are opened: merely opening some devices acts (the
    // user's terminal, a new pseudo-terminal, a watchdog).
    struct stat node {};
    if (::lstat(real.constData(), &node) != 0) {
        Fail(errno);
        return INVALID_HANDLE_VALUE;
    }
    if (!S_ISCHR(node.st_mode) ||
        !IsSerialPortDevice(Roots(), ::major(node.st_rdev), ::minor(node.st_rdev))) {
        Fail(ENOTTY);
        return INVALID_HANDLE_VALUE;
    }

    // The lock file first, as serial programs keep it: a device that another
    // program has locked is not even opened (opening raises its modem lines,
    // and TIOCEXCL is the device's, not this opener's).
    QByteArray lockFile;
    if (shareMode == 0) {
        lockFile = LockFileNamed(real, Roots().lock);
        if (comm::HeldHere(lockFile)) {
            Fail(EBUSY);  // by another handle of this process
            return INVALID_HANDLE_VALUE;
        }
        switch (TakePortLock(lockFile, report.lockFillGraceMs)) {
            case LockOutcome::Taken:
                break;
            case LockOutcome::Held:
                report.holder = LockOwner(lockFile, report.lockFillGraceMs);
                Fail(EBUSY);
                return INVALID_HANDLE_VALUE;
            case LockOutcome::Unavailable:
                lockFile.clear();  // flock and TIOCEXCL go on alone
                break;
        }
        // Programs that keep no lock file (a login prompt, a modem probe)
        // are found by their open device, as far as the time allows.
        const OpenerLook look = OtherOpener(
            {real, node.st_rdev, node.st_dev},
            std::chrono::steady_clock::now() + std::chrono::milliseconds(report.lookMs));
        report.lookCutShort = look.cutShort;
        if (look.holder.has_value()) {
            report.holder = look.holder;
            ReleasePortLock(lockFile);
            Fail(EBUSY);
            return INVALID_HANDLE_VALUE;
        }
    }

    commtesting::beforeOpen.Call(real);
    const int fd = ::open(real.constData(), flags | O_NOFOLLOW);
    if (fd < 0) {
        const int error = errno;
        ReleasePortLock(lockFile);
        // A link put in the node's place; else the kernel may refuse to open
        // a port without a UART at all.
        Fail(error == ELOOP                                  ? ESTALE
             : error == EIO && comm::UartType(real, -1) == 0 ? ENOMEDIUM
                                                             : error);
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

    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != node.st_rdev) {
        return undo(ESTALE);  // another device than the one the lock names
    }
    if (!::isatty(fd)) {
        return undo(ENOTTY);
    }
    if (comm::UartType(real, fd) == 0) {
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
    const int maskWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (maskWake < 0) {
        const int error = errno;
        ::close(wake);
        return undo(error);
    }

    auto device = std::make_unique<comm::Device>();
    device->fd = fd;
    device->wake = wake;
    device->maskWake = maskWake;
    device->original = original;
    device->lockFile = lockFile;
    return comm::AddDevice(std::move(device));
}

bool CloseHandle(HANDLE handle) {
    const std::unique_ptr<comm::Device> device = comm::TakeForClose(handle);
    if (device == nullptr) {
        return Fail(EBADF);
    }
    // A device that has gone refuses the restore; there is nothing to restore then.
    ::tcsetattr(device->fd, TCSANOW, &device->original);
    ::ioctl(device->fd, TIOCNXCL);
    ::flock(device->fd, LOCK_UN);
    ::close(device->fd);
    ::close(device->wake);
    ::close(device->maskWake);
    ReleasePortLock(device->lockFile);
    return true;
}

}  // namespace platform
