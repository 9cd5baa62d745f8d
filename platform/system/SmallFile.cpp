#include "platform/system/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "platform/system/Exception.h"

namespace platform {

namespace {

using State = SmallFile::State;

SmallFile Failed(State state, int error = 0) {
    SmallFile f;
    f.state = state;
    f.error = error;
    return f;
}

FileIdentity IdentityFrom(const struct stat& st) {
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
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
            return QStringLiteral("it does not exist");
        case State::NotRegular:
            return QStringLiteral("it is not a regular file");
        case State::TooLarge:
            return QStringLiteral("it is too large");
        case State::Changing:
            return QStringLiteral("it changed while it was read");
        case State::Unreadable:
            return SystemErrorText(error);
    }
    return {};
}

SmallFile ReadSmallFile(const QString& path, qint64 limit) {
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: a fifo put in the file's place must not hang the program.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return Failed(errno == ENOENT ? State::Missing : State::Unreadable, errno);
    }
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        const int error = errno;
        ::close(fd);
        return Failed(State::Unreadable, error);
    }
    if (!S_ISREG(before.st_mode)) {
        ::close(fd);
        return Failed(State::NotRegular);
    }
    if (before.st_size > limit) {
        ::close(fd);
        return Failed(State::TooLarge);
    }
    SmallFile out;
    out.state = State::Read;
    // One byte more than the file holds is asked for, so a file that has
    // grown since is seen to have.
    const qint64 want = qint64(before.st_size) + 1;
    out.bytes.resize(qsizetype(want));
    qint64 got = 0;
    while (got < want) {
        const ssize_t r = ::read(fd, out.bytes.data() + got, std::size_t(want - got));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            const int error = errno;
            ::close(fd);
            return Failed(State::Unreadable, error);
        }
        if (r == 0) {
            break;
        }
        got += r;
    }
    struct stat after {};
    const bool statted = ::fstat(fd, &after) == 0;
    ::close(fd);
    // Written in place while being read: what was read may be half old, half
    // new. (Replacing the file by renaming, as this program does, leaves the
    // open file as it was.)
    if (got != before.st_size || !statted || IdentityFrom(before) != IdentityFrom(after)) {
        return Failed(State::Changing);
    }
    out.identity = IdentityFrom(before);
    out.bytes.truncate(qsizetype(got));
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
