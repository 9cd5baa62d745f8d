#include "platform/system/PortLock.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system/FileTime.h"
#include "platform/system/SerialDevices.h"
#include "platform/system/SmallFile.h"
#include "platform/system/SysRoots.h"

namespace platform {

namespace {

// Another program may make or remove the lock between a look at it and the
// link that takes it: the look is made again this often before the lock
// counts as held.
constexpr int kAttempts = 5;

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

bool Alive(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

enum class LockState {
    Free,      // no lock file
    Held,      // a live process other than this one holds it, it is being
               // made, or it cannot be read
    Stale,     // its owner has ended, it names none, or it is this process's own
    Unusable,  // the lock folder cannot be looked into
};

// An empty lock younger than fillGraceMs is one being made, an older one is
// stale. owner, where given, gets who holds a held lock (pid 0: unknown).
LockState Look(const QByteArray& lockFile, qint64 fillGraceMs, PortUser* owner = nullptr) {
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
    if (bytes.isEmpty() && std::abs(MsSince(st.st_mtim)) < fillGraceMs) {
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

// Makes a new file next to the lock, under a name nobody can guess or have
// made before (O_EXCL); its name goes to own. -1 when none can be made.
int MakeOwnFile(const QByteArray& lockFile, QByteArray& own) {
    const QByteArray prefix = lockFile.left(lockFile.lastIndexOf('/') + 1) + '.' +
                              lockFile.mid(lockFile.lastIndexOf('/') + 1) + '.';
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
            return -1;
        }
        own = prefix + QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
        const int fd =
            ::open(own.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

}  // namespace

QByteArray LockFileFor(const QByteArray& path, const QByteArray& lockFolder) {
    return LockFileNamed(RealPath(path), lockFolder);
}

QByteArray LockFileNamed(const QByteArray& real, const QByteArray& lockFolder) {
    if (real.isEmpty()) {
        return {};
    }
    QByteArray name = real.startsWith("/dev/") ? real.mid(5) : real.mid(1);
    return lockFolder + "/LCK.." + name.replace('/', '_');
}

LockOutcome TakePortLock(const QByteArray& lockFile, qint64 fillGraceMs) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10ld\n", long(::getpid()));

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const LockState state = Look(lockFile, fillGraceMs);
        if (state == LockState::Unusable) {
            return LockOutcome::Unavailable;
        }
        if (state == LockState::Held) {
            return LockOutcome::Held;
        }
        if (state == LockState::Stale && ::unlink(lockFile.constData()) != 0 && errno != ENOENT) {
            return LockOutcome::Unavailable;  // a stale lock someone else must remove
        }

        QByteArray own;
        const int fd = MakeOwnFile(lockFile, own);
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

std::optional<PortUser> LockOwner(const QByteArray& lockFile, qint64 fillGraceMs) {
    PortUser owner;
    if (lockFile.isEmpty() || Look(lockFile, fillGraceMs, &owner) != LockState::Held) {
        return std::nullopt;
    }
    return owner;
}

}  // namespace platform
