#include "platform/system/PortUsers.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "platform/system/SmallFile.h"
#include "platform/system/SysRoots.h"

namespace platform {

namespace {

// Whether the open file behind the link name in the fd folder dir is device.
// Its device number says so in one call whatever name it was opened by (a
// node made elsewhere, another mount of the device folder); only a device
// whose number is not known is compared by path.
bool IsDevice(int dir, const char* name, const DeviceNode& device) {
    if (device.number != 0) {
        struct stat st {};
        return ::fstatat(dir, name, &st, 0) == 0 && S_ISCHR(st.st_mode) &&
               st.st_rdev == device.number;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(dir, name, target, sizeof target - 1);
    return n > 0 && QByteArrayView(target, n) == device.real;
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
    char fdFolder[64];
    while (!found) {
        const dirent* e = ::readdir(proc);
        if (e == nullptr) {
            break;
        }
        if (e->d_name[0] < '1' || e->d_name[0] > '9') {
            continue;  // not a process
        }
        bool ok = false;
        const qint64 pid =
            QByteArrayView(e->d_name, qsizetype(std::strlen(e->d_name))).toLongLong(&ok);
        if (!ok || pid == self) {
            continue;
        }
        std::snprintf(fdFolder, sizeof fdFolder, "%lld/fd", static_cast<long long>(pid));
        const int fds = ::openat(::dirfd(proc), fdFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0) {
            continue;  // gone, or not ours to see
        }
        DIR* dir = ::fdopendir(fds);
        if (dir == nullptr) {
            ::close(fds);
            continue;
        }
        while (const dirent* fd = ::readdir(dir)) {
            if (fd->d_name[0] != '.' && IsDevice(fds, fd->d_name, device)) {
                found = PortUser{pid, ProgramOf(pid)};
                break;
            }
        }
        ::closedir(dir);  // closes fds too
    }
    ::closedir(proc);
    return found;
}

}  // namespace platform
