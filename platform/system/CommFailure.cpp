// What a failed open or read says about the device, and how new a device
// node is (Comm.h).
#include <sys/stat.h>
#include <time.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>

#include "platform/system/Comm.h"
#include "platform/system/Exception.h"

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

QString DeviceErrorText(int error) {
    if (error == ENOMEDIUM) {
        return QCoreApplication::translate("platform::CommFailure",
                                           "no serial hardware stands behind this device");
    }
    return SystemErrorText(error);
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

}  // namespace platform
