#include "platform/system/PortUsers.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>

#include "platform/system/SmallFile.h"
#include "platform/system/SysRoots.h"

namespace platform {

namespace {

// What the open file behind the link name in the fd folder dir is.
enum class OpenFile { Device, Other, Hidden };

// Whether it is device. Its device number says so in one call whatever name
// it was opened by (a node made elsewhere, another mount of the device
// folder); only a device whose number is not known is compared by path.
// Hidden: the process's open files are not this one's to see (EACCES, which
// procfs decides for the whole process: another user's, or one that is not
// dumpable).
OpenFile Look(int dir, const char* name, const DeviceNode& device) {
    if (device.number != 0) {
        struct stat st {};
        if (::fstatat(dir, name, &st, 0) != 0) {
            return errno == EACCES ? OpenFile::Hidden : OpenFile::Other;
        }
        return S_ISCHR(st.st_mode) && st.st_rdev == device.number ? OpenFile::Device
                                                                  : OpenFile::Other;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(dir, name, target, sizeof target - 1);
    if (n < 0) {
        return errno == EACCES ? OpenFile::Hidden : OpenFile::Other;
    }
    return QByteArrayView(target, n) == device.real ? OpenFile::Device : OpenFile::Other;
}

// The names in a folder, read with getdents64 into a buffer of its own: no
// allocation, and none of the calls opendir adds for each folder. The look
// opens one folder for every process and looks at every open file, so what
// it costs is its system calls.
class FolderEntries {
public:
    explicit FolderEntries(int folder) : folder_(folder) {}

    // The next name; nullptr at the end, or when the folder cannot be read.
    const char* Next() {
        while (at_ >= filled_) {
            const ssize_t n = ::getdents64(folder_, buffer_, sizeof buffer_);
            if (n <= 0) {
                return nullptr;
            }
            filled_ = n;
            at_ = 0;
        }
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_ + at_);
        at_ += entry->d_reclen;
        return entry->d_name;
    }

private:
    int folder_;
    ssize_t filled_ = 0;
    ssize_t at_ = 0;
    alignas(dirent64) char buffer_[8192];
};

// The process number a name in procfs stands for; 0 for the other names.
qint64 ProcessNumber(const char* name) {
    qint64 pid = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || pid > INT32_MAX) {
            return 0;
        }
        pid = pid * 10 + (*c - '0');
    }
    return pid;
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
    const int proc = ::open(Roots().proc.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) {
        return std::nullopt;
    }
    const qint64 self = ::getpid();
    std::optional<PortUser> found;
    FolderEntries processes(proc);
    while (!found) {
        const char* name = processes.Next();
        if (name == nullptr) {
            break;
        }
        const qint64 pid = ProcessNumber(name);
        if (pid <= 0 || pid == self) {
            continue;  // not a process, or this one
        }
        char fdFolder[32];
        std::snprintf(fdFolder, sizeof fdFolder, "%lld/fd", static_cast<long long>(pid));
        const int fds = ::openat(proc, fdFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0) {
            continue;  // gone, or not ours to see
        }
        FolderEntries files(fds);
        while (const char* fd = files.Next()) {
            if (fd[0] == '.') {
                continue;
            }
            const OpenFile file = Look(fds, fd, device);
            if (file == OpenFile::Device) {
                found = PortUser{pid, ProgramOf(pid)};
            }
            if (file != OpenFile::Other) {
                break;  // found, or none of its files can be seen
            }
        }
        ::close(fds);
    }
    ::close(proc);
    return found;
}

}  // namespace platform
