// Reading (Comm.h): the time-outs, the input queue, the read loop with its
// wake-up by CloseHandle, and the wait for the first byte.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/system/Comm.h"
#include "platform/system/CommHandles.h"
#include "platform/system/CommTesting.h"

namespace commtesting {
DeviceRead deviceRead;
}  // namespace commtesting

namespace platform {

using comm::Fail;

namespace {

using Clock = std::chrono::steady_clock;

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

bool SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts) {
    comm::Lease lease(handle);
    if (!lease) {
        return Fail(EBADF);
    }
    lease.SetTimeouts(timeouts);
    return true;
}

bool GetInQueue(HANDLE handle, DWORD* queued) {
    if (queued != nullptr) {
        *queued = 0;
    }
    comm::Lease lease(handle);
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
    comm::Lease lease(handle);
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
        const auto hooked = commtesting::deviceRead.Call(handle, lease.fd, out + got, n - got);
        const ssize_t r = hooked ? *hooked : ::read(lease.fd, out + got, n - got);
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

bool SetCommMask(HANDLE handle, DWORD mask) {
    comm::Lease lease(handle);
    if (!lease) {
        return Fail(EBADF);
    }
    lease.SetEventMask(mask);
    return true;
}

bool WaitCommEvent(HANDLE handle, DWORD* mask, void* overlapped) {
    if (mask != nullptr) {
        *mask = 0;
    }
    if (overlapped != nullptr) {
        return Fail(EINVAL);
    }
    comm::Lease lease(handle);
    if (!lease) {
        return Fail(EBADF);
    }
    if (lease.eventMask == 0) {
        return Fail(EINVAL);
    }
    DWORD event = 0;
    while (event == 0) {
        // A hang-up or an error is reported whatever was asked for.
        const short wanted = (lease.eventMask & EV_RXCHAR) != 0 ? POLLIN : 0;
        pollfd fds[3] = {
            {lease.fd, wanted, 0}, {lease.wake, POLLIN, 0}, {lease.maskWake, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Fail(errno);
        }
        if (fds[1].revents != 0) {
            return Fail(ECANCELED);
        }
        if (fds[2].revents != 0 && lease.EventMaskChanged()) {
            return true;  // with no event
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            event = EV_ERR;
        } else if ((fds[0].revents & POLLIN) != 0) {
            event = EV_RXCHAR;
        }
    }
    if (mask != nullptr) {
        *mask = event;
    }
    return true;
}

}  // namespace platform
