#include "platform/system/PortUsers.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include "platform/system/SmallFile.h"
#include "platform/system/SysRoots.h"

namespace platform {

namespace {

// Whether the open file behind the link name in the fd folder dir is device.
bool IsDevice(DIR* dir, const char* name, const DeviceNode& device) {
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(::dirfd(dir), name, target, sizeof target - 1);
    if (n <= 0) {
        return false;
    }
    if (QByteArrayView(target, n) == device.real) {
        return true;
    }
    // Another name of the same device (a node made elsewhere, another mount
    // of the device folder) shows another path: the number tells. Sockets,
    // pipes and the like show no path.
    struct stat st {};
    return device.number != 0 && target[0] == '/' && ::fstatat(::dirfd(dir), name, &st, 0) == 0 &&
           S_ISCHR(st.st_mode) && st.st_rdev == device.number;
}

}  // namespace

QString InUseText(const PortUser& user) {
    if (user.pid == 0) {
        return QCoreApplication::translate("PortUsers", "in use by another program");
    }
    return user.program.isEmpty()
               ? QCoreApplication::translate("PortUsers", "in use by pid %1").arg(user.pid)
               : QCoreApplication::translate("PortUsers", "in use by %1, pid %2")
                     .arg(user.program)
                     .arg(user.pid);
}

QString ProgramOf(qint64 pid) {
    return QString::fromLocal8Bit(
        ReadFirstBytes(Roots().proc + '/' + QByteArray::number(pid) + "/comm").trimmed());
}

std::optional<PortUser> OtherOpener(const DeviceNode& device) {
    if (device.real.isEmpty()) {
        return std::nullopt;
    }
    const QByteArray procRoot = Roots().proc;
    DIR* proc = ::opendir(procRoot.constData());
    if (proc == nullptr) {
        return std::nullopt;
    }
    std::optional<PortUser> found;
    const qint64 self = ::getpid();
    while (!found) {
        const dirent* e = ::readdir(proc);
        if (e == nullptr) {
            break;
        }
        bool ok = false;
        const qint64 pid = QByteArray(e->d_name).toLongLong(&ok);
        if (!ok || pid == self) {
            continue;
        }
        const QByteArray fds = procRoot + '/' + QByteArray(e->d_name) + "/fd";
        DIR* dir = ::opendir(fds.constData());
        if (dir == nullptr) {
            continue;  // gone, or not ours to see
        }
        while (const dirent* fd = ::readdir(dir)) {
            if (fd->d_name[0] != '.' && IsDevice(dir, fd->d_name, device)) {
                found = PortUser{pid, ProgramOf(pid)};
                break;
            }
        }
        ::closedir(dir);
    }
    ::closedir(proc);
    return found;
}

}  // namespace platform
