#include "platform/system/PortLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/system/SerialDevices.h"
#include "platform/system/SmallFile.h"
#include "platform/system/SysRoots.h"

namespace platform {

namespace {

// A lock that another program is about to fill is retried this often before
// it counts as held.
constexpr int kAttempts = 5;

// The pid a lock file names: ASCII, or (from old programs) a binary int; 0
// when it names none.
qint64 LockPid(const QByteArray& bytes) {
    bool ok = false;
    const qint64 pid = bytes.trimmed().toLongLong(&ok);
    if (ok) {
        return pid > 0 ? pid : 0;
    }
    if (bytes.size() == qsizetype(sizeof(int))) {
        int binary = 0;
        std::memcpy(&binary, bytes.constData(), sizeof binary);
        return binary > 0 ? binary : 0;
    }
    return 0;
}

bool Alive(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QString ProgramOf(qint64 pid) {
    return QString::fromLocal8Bit(
        ReadFirstBytes("/proc/" + QByteArray::number(pid) + "/comm").trimmed());
}

enum class LockState {
    Free,      // no lock file
    Held,      // a live process other than this one holds it, or it cannot be read
    Stale,     // its owner has ended, it names none, or it is this process's own
    Unusable,  // the lock folder cannot be looked into
};

// owner, where given, gets who holds a held lock.
LockState Look(const QByteArray& lockFile, PortUser* owner = nullptr) {
    struct stat st {};
    if (::lstat(lockFile.constData(), &st) != 0) {
        return errno == ENOENT ? LockState::Free : LockState::Unusable;
    }
    int error = 0;
    const qint64 pid = LockPid(ReadFirstBytes(lockFile, &error));
    if (error == ENOENT) {
        return LockState::Free;  // gone meanwhile
    }
    if (error != 0) {
        return LockState::Held;  // the owner stays unknown
    }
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
    DIR* proc = ::opendir("/proc");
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
        const QByteArray fds = "/proc/" + QByteArray(e->d_name) + "/fd";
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
        return QStringLiteral("in use by another program");
    }
    return user.program.isEmpty()
               ? QStringLiteral("in use by pid %1").arg(user.pid)
               : QStringLiteral("in use by %1, pid %2").arg(user.program).arg(user.pid);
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
