/*
 * Settles which UART type a port reports: a test's answer comes first, then sysfs without a
 * descriptor, or the driver itself with one.
 */
#include "platform/system/CommUart.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/system/Comm.h"
#include "platform/system/CommTesting.h"
#include "platform/system/SerialDevices.h"
#include "platform/system/SysRoots.h"

namespace commtesting {
UartType uartType;
}  // namespace commtesting

namespace platform {

int comm::UartType(const QByteArray& path, int fd) {
    // Two layers of optional: no hook in place, or a hook that leaves this device alone.
    if (const auto given = commtesting::uartType.Call(path); given && *given) {
        return **given;
    }
    if (fd < 0) {
        return IsPhantomUart(Roots(), path) ? 0 : -1;
    }
    struct stat st {};
    // A driver that leaves the type unfilled would read as 0, no UART.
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

}  // namespace platform
