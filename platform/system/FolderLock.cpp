#include "platform/system/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>

#include "platform/system/ConfigDir.h"

namespace platform {

namespace {

// The writers' lock file, the same for every writer of the folder.
constexpr char kLockName[] = "/.lock";

// How long a holder is waited for, and the longest pause between two tries.
// Another konsola holds the lock for a few milliseconds; a holder that keeps
// it longer is not one to wait for.
constexpr qint64 kWaitMs = 2000;
constexpr qint64 kLongestPauseMs = 50;

qint64 NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void PauseMs(qint64 ms) {
    const timespec pause{time_t(ms / 1000), long(ms % 1000) * 1000000};
    ::nanosleep(&pause, nullptr);
}

// The lock file, made 0600 where it is missing. What is there and is no
// regular file of the user's (or root's), a fifo or a device put in its
// place, is not even opened: -1.
int OpenLockFile(const QByteArray& path) {
    const int made =
        ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0 || errno != EEXIST) {
        return made;
    }
    const int at = ::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0) {
        return -1;
    }
    struct stat st {};
    int fd = -1;
    if (::fstat(at, &st) == 0 && S_ISREG(st.st_mode) && TrustedOwner(st.st_uid)) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(at);
        fd = ::open(self.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ::close(at);
    return fd;
}

}  // namespace

FolderLock::FolderLock(const QString& folder, bool create) {
    if (create) {
        MakeConfigDir(folder);
    }
    // Nothing is made, nor locked, in another user's folder.
    if (!ConfigDirProblem(folder).isEmpty()) {
        return;
    }
    const QByteArray path = QFile::encodeName(folder) + kLockName;
    fd_ = OpenLockFile(path);
    if (fd_ < 0) {
        return;
    }
    const qint64 deadline = NowMs() + kWaitMs;
    qint64 pause = 1;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return;
        }
        const qint64 left = deadline - NowMs();
        if (left <= 0) {
            return;
        }
        PauseMs(std::min(pause, left));
        pause = std::min(pause * 2, kLongestPauseMs);
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // releases the lock
    }
}

}  // namespace platform
