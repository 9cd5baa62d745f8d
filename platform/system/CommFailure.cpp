// What a failed open or read says about the device, and how new a device
// node is (Comm.h).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/system/Comm.h"
#include "platform/system/FileTime.h"

namespace platform {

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

qint64 NodeAgeMs(const QByteArray& path) {
    struct stat st {};
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0) {
        return -1;
    }
    return std::max<qint64>(MsSince(st.st_ctim), 0);
}

}  // namespace platform
