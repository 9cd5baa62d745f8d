// Opening and closing serial devices (Comm.h): the lock file, the exclusive
// open, the raw line, and giving everything back on close.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/system/Comm.h"
#include "platform/system/CommHandles.h"
#include "platform/system/CommUart.h"
#include "platform/system/PortLock.h"
#include "platform/system/SysRoots.h"

namespace platform {

using comm::Fail;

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
        if (comm::HeldHere(lockFile)) {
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
        Fail(error == EIO && comm::UartType(path, -1) == 0 ? ENOMEDIUM : error);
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
    if (comm::UartType(path, fd) == 0) {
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
