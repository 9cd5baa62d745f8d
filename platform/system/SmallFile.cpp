#include "platform/system/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <cerrno>

#include "platform/system/ConfigDir.h"
#include "platform/system/Exception.h"
#include "platform/system/Paths.h"

namespace platform {

namespace {

using State = SmallFile::State;

SmallFile Failed(State state, int error = 0) {
    SmallFile f;
    f.state = state;
    f.error = error;
    return f;
}

// A file written in place while it is read is read again this often before
// it counts as changing.
constexpr int kReadAttempts = 5;

// Its change time in nanoseconds, which every write moves on. (Linux gives a
// write that follows a look at the time a fine-grained time of its own, so
// two writes in the same clock tick still differ.)
FileIdentity IdentityFrom(const struct stat& st) {
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// Reads the whole file at fd once; Changing when it was written meanwhile.
SmallFile ReadOnce(int fd, qint64 limit) {
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        return Failed(State::Unreadable, errno);
    }
    if (!S_ISREG(before.st_mode)) {
        return Failed(State::NotRegular);
    }
    if (before.st_size > limit) {
        return Failed(State::TooLarge);
    }
    // A write takes the file's lock for its whole call and moves the change
    // time at its start, so one that had begun before the look above would
    // go on under the read below without moving it again. Seeking for data
    // takes the same lock (ext4 and tmpfs do, measured), so it waits for
    // such a write to end; any write after the look moves the change time.
    (void)::lseek(fd, 0, SEEK_DATA);

    SmallFile out;
    out.state = State::Read;
    // One byte more than the file holds is asked for, so a file that has
    // grown since is seen to have.
    const qint64 want = qint64(before.st_size) + 1;
    out.bytes.resize(qsizetype(want));
    qint64 got = 0;
    while (got < want) {
        const ssize_t r = ::pread(fd, out.bytes.data() + got, std::size_t(want - got), got);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            return Failed(State::Unreadable, errno);
        }
        if (r == 0) {
            break;
        }
        got += r;
    }
    struct stat after {};
    // Written in place while being read: what was read may be half old, half
    // new. (Replacing the file by renaming, as this program does, leaves the
    // open file as it was.)
    if (::fstat(fd, &after) != 0 || got != before.st_size ||
        IdentityFrom(before) != IdentityFrom(after)) {
        return Failed(State::Changing);
    }
    out.identity = IdentityFrom(before);
    out.bytes.truncate(qsizetype(got));
    return out;
}

SmallFile NotOwn(uid_t owner, SmallFile::Whose whose) {
    SmallFile f;
    f.state = State::NotOwn;
    f.owner = uint(owner);
    f.whose = whose;
    return f;
}

// Opens the file that the O_PATH descriptor at stands for, for reading.
int ReopenForReading(int at) {
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(at);
    return ::open(self.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return IdentityFrom(st);
}

QString SmallFile::Problem() const {
    switch (state) {
        case State::Read:
            return {};
        case State::Missing:
            return QCoreApplication::translate("platform::SmallFile", "it does not exist");
        case State::NotRegular:
            return QCoreApplication::translate("platform::SmallFile", "it is not a regular file");
        case State::TooLarge:
            return QCoreApplication::translate("platform::SmallFile", "it is too large");
        case State::Changing:
            return QCoreApplication::translate("platform::SmallFile",
                                               "it changed while it was read");
        case State::NotOwn:
            switch (whose) {
                case Whose::File:
                    return QCoreApplication::translate("platform::SmallFile",
                                                       "it belongs to another user (uid %1)")
                        .arg(owner);
                case Whose::Link:
                    return QCoreApplication::translate("platform::SmallFile",
                                                       "it is a link of another user (uid %1)")
                        .arg(owner);
                case Whose::Folder:
                    return QCoreApplication::translate(
                               "platform::SmallFile", "its folder belongs to another user (uid %1)")
                        .arg(owner);
            }
            return {};
        case State::Unreadable:
            return SystemErrorText(error);
    }
    return {};
}

SmallFile ReadSmallFile(const QString& path, qint64 limit) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // Someone else's folder holds what they put there.
    if (::stat(FolderOf(native).constData(), &st) == 0 && !TrustedOwner(st.st_uid)) {
        return NotOwn(st.st_uid, SmallFile::Whose::Folder);
    }
    // Looked at first without opening it: a descriptor of the name itself.
    int at = ::open(native.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0) {
        return Failed(errno == ENOENT ? State::Missing : State::Unreadable, errno);
    }
    if (::fstat(at, &st) == 0 && S_ISLNK(st.st_mode)) {
        ::close(at);
        if (!TrustedOwner(st.st_uid)) {
            return NotOwn(st.st_uid, SmallFile::Whose::Link);
        }
        at = ::open(native.constData(), O_PATH | O_CLOEXEC);
        if (at < 0) {
            return Failed(errno == ENOENT ? State::NotRegular : State::Unreadable, errno);
        }
    }
    if (::fstat(at, &st) != 0) {
        const int error = errno;
        ::close(at);
        return Failed(State::Unreadable, error);
    }
    if (!S_ISREG(st.st_mode) || !TrustedOwner(st.st_uid)) {
        ::close(at);
        return S_ISREG(st.st_mode) ? NotOwn(st.st_uid, SmallFile::Whose::File)
                                   : Failed(State::NotRegular);
    }
    // Only now opened for reading, as the very file looked at. O_NONBLOCK
    // all the same: nothing put in its place may hang the program.
    int fd = ReopenForReading(at);
    if (fd < 0 && errno == ENOENT) {
        // No /proc: by its name, and then it must be the file looked at.
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat opened {};
        if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev ||
                        opened.st_ino != st.st_ino)) {
            ::close(fd);
            ::close(at);
            return Failed(State::Changing);
        }
    }
    const int error = errno;
    ::close(at);
    if (fd < 0) {
        return Failed(State::Unreadable, error);
    }
    SmallFile out = Failed(State::Changing);
    for (int attempt = 0; attempt < kReadAttempts && out.state == State::Changing; ++attempt) {
        out = ReadOnce(fd, limit);
    }
    ::close(fd);
    return out;
}

QByteArray ReadFirstBytes(const QByteArray& path, int* error) {
    const int fd =
        ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (error != nullptr) {
        *error = fd < 0 ? errno : 0;
    }
    if (fd < 0) {
        return {};
    }
    char buffer[256];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

}  // namespace platform
