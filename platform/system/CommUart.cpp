/*
 * Answers what UART type a port has from the first source that applies: a test's override, then
 * the port's path when there is no descriptor, or else the driver through the open one. The
 * overrides live in one mutex-guarded map that UartTypeOverride objects fill and empty.
 */
#include "platform/system/CommUart.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <map>
#include <mutex>

#include "platform/system/Comm.h"
#include "platform/system/SerialDevices.h"
#include "platform/system/SysRoots.h"

namespace platform {

namespace {

// The UART types that tests give devices, by the device's real path.
struct UartOverrides {
    std::mutex m;
    std::map<QByteArray, int> types;
};

UartOverrides& uartOverrides() {
    static UartOverrides* o = new UartOverrides;
    return *o;
}

}  // namespace

int comm::UartType(const QByteArray& path, int fd) {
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
        // A refused query counts as unknown, not as 0, since CreateFileA turns a port of type 0
        // away.
        return -1;
    }
    return info.type;
}

UartTypeOverride::UartTypeOverride(const QByteArray& path, int uartType) : real_(RealPath(path)) {
    UartOverrides& o = uartOverrides();
    std::lock_guard lock(o.m);
    o.types[real_] = uartType;
}

UartTypeOverride::~UartTypeOverride() {
    UartOverrides& o = uartOverrides();
    std::lock_guard lock(o.m);
    // Uses the path resolved at construction, so the entry is found even if a link has moved
    // since.
    o.types.erase(real_);
}

}  // namespace platform
