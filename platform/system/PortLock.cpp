#include "platform/system/PortLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system/SerialDevices.h"
#include "platform/system/SmallFile.h"
#include "platform/system/SysRoots.h"

namespace platform {

namespace {

// Another program may make or remove the lock between a look at it and the
// link that takes it: the look is made again this often before the lock
// counts as held.
constexpr int kAttempts = 5;

// A program that makes its lock with O_EXCL writes its pid a moment later:
// an empty lock younger than this is one being made, an older one is stale.
constexpr qint64 kFillGraceMs = 1000;

// The kernel's highest pid_max, for a system that does not show its own.
constexpr qint64 kPidMaxLimit = 4194304;

// Pids go from 1 to this.
qint64 PidMax() {
    bool ok = false;
    const qint64 max =
        ReadFirstBytes(Roots().proc + "/sys/kernel/pid_max").trimmed().toLongLong(&ok);
    return ok && max > 0 ? max : kPidMaxLimit;
}

// The pid a lock file names: ASCII, or (from old programs) a binary int; 0
// when it names none, or a number no process can have.
qint64 LockPid(const QByteArray& bytes) {
    bool ok = false;
    qint64 pid = bytes.trimmed().toLongLong(&ok);
    if (!ok) {
        if (bytes.size() != qsizetype(sizeof(int))) {
            return 0;
        }
        int binary = 0;
        std::memcpy(&binary, bytes.constData(), sizeof binary);
        pid = binary;
    }
    return pid >= 1 && pid <= PidMax() ? pid : 0;
}

// Milliseconds since the file was last written.
qint64 AgeMs(const struct stat& st) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (qint64(now.tv_sec) - st.st_mtim.tv_sec) * 1000 +
           (qint64(now.tv_nsec) - st.st_mtim.tv_nsec) / 1000000;
}

bool Alive(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QString ProgramOf(qint64 pid) {
    return QString::fromLocal8Bit(
        ReadFirstBytes(Roots().proc + '/' + QByteArray::number(pid) + "/comm").trimmed());
}

enum class LockState {
    Free,      // no lock file
    Held,      // a live process other than this one holds it, it is being
               // made, or it cannot be read
    Stale,     // its owner has ended, it names none, or it is this process's own
    Unusable,  // the lock folder cannot be looked into
};

// owner, where given, gets who holds a held lock (pid 0: unknown).
LockState Look(const QByteArray& lockFile, PortUser* owner = nullptr) {
    struct stat st {};
    if (::lstat(lockFile.constData(), &st) != 0) {
        return errno == ENOENT ? LockState::Free : LockState::Unusable;
    }
    int error = 0;
    const QByteArray bytes = ReadFirstBytes(lockFile, &error);
    if (error == ENOENT) {
        return LockState::Free;  // gone meanwhile
    }
    if (error != 0) {
        return LockState::Held;  // the owner stays unknown
    }
    if (bytes.isEmpty() && std::abs(AgeMs(st)) < kFillGraceMs) {
        // Being made: its owner writes the pid in a moment. The caller does
        // not wait for it; the port is busy until then.
        return LockState::Held;
    }
    const qint64 pid = LockPid(bytes);
    if (pid == ::getpid() || !Alive(pid)) {
        return LockState::Stale;
    }
    if (owner != nullptr) {
        *owner = PortUser{pid, ProgramOf(pid)};
    }
    return LockState::Held;
}

// A process other than this one with real open, as /proc shows it.
std::optional<PortUser> Opener(const QByteArray& real) {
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
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(::dirfd(dir), fd->d_name, target, sizeof target - 1);
            if (n > 0 && QByteArrayView(target, n) == real) {
                found = PortUser{pid, ProgramOf(pid)};
                break;
            }
        }
        ::closedir(dir);
    }
    ::closedir(proc);
    return found;
}

}  // namespace

QByteArray LockFileFor(const QByteArray& path, const QByteArray& lockFolder) {
    QByteArray name = RealPath(path);
    if (name.isEmpty()) {
        return {};
    }
    name = name.startsWith("/dev/") ? name.mid(5) : name.mid(1);
    return lockFolder + "/LCK.." + name.replace('/', '_');
}

QString InUseText(const PortUser& user) {
    if (user.pid == 0) {
        return QCoreApplication::translate("platform::PortLock", "in use by another program");
    }
    return user.program.isEmpty()
               ? QCoreApplication::translate("platform::PortLock", "in use by pid %1").arg(user.pid)
               : QCoreApplication::translate("platform::PortLock", "in use by %1, pid %2")
                     .arg(user.program)
                     .arg(user.pid);
}

LockOutcome TakePortLock(const QByteArray& lockFile) {
    const qsizetype slash = lockFile.lastIndexOf('/');
    // Written first under a name of our own, then linked to the lock's name,
    // which fails when the lock exists: no one ever sees a lock without pid.
    const QByteArray own = lockFile.left(slash + 1) + '.' + lockFile.mid(slash + 1) + '.' +
                           QByteArray::number(::getpid());
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10ld\n", long(::getpid()));

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const LockState state = Look(lockFile);
        if (state == LockState::Unusable) {
            return LockOutcome::Unavailable;
        }
        if (state == LockState::Held) {
            return LockOutcome::Held;
        }
        if (state == LockState::Stale && ::unlink(lockFile.constData()) != 0 && errno != ENOENT) {
            return LockOutcome::Unavailable;  // a stale lock someone else must remove
        }

        ::unlink(own.constData());
        const int fd = ::open(own.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            return LockOutcome::Unavailable;
        }
        ::fchmod(fd, 0644);  // readable by everyone, whatever the umask
        const bool written = ::write(fd, text, std::size_t(length)) == length;
        ::close(fd);
        const bool linked = written && ::link(own.constData(), lockFile.constData()) == 0;
        const int linkError = errno;
        ::unlink(own.constData());
        if (linked) {
            return LockOutcome::Taken;
        }
        if (!written || linkError != EEXIST) {
            return LockOutcome::Unavailable;
        }
        // Someone else made it meanwhile: look at it again.
    }
    return LockOutcome::Held;
}

void ReleasePortLock(const QByteArray& lockFile) {
    if (lockFile.isEmpty()) {
        return;
    }
    if (LockPid(ReadFirstBytes(lockFile)) == ::getpid()) {
        ::unlink(lockFile.constData());
    }
}

std::optional<PortUser> PortHolder(const QByteArray& path) {
    const QByteArray real = RealPath(path);
    if (real.isEmpty()) {
        return std::nullopt;
    }
    PortUser owner;
    if (Look(LockFileFor(real, Roots().lock), &owner) == LockState::Held) {
        return owner;
    }
    return Opener(real);
}

}  // namespace platform
