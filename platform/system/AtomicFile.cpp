#include "platform/system/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "platform/system/AtomicFileTesting.h"
#include "platform/system/Exception.h"
#include "platform/system/Paths.h"
#include "platform/system/SmallFile.h"

namespace atomicfiletesting {
OpenUnnamed openUnnamed;
}  // namespace atomicfiletesting

namespace platform {

namespace {

// Upper bound of one write; the kernel writes at most about 2 GB a call.
constexpr std::size_t kMaxChunk = std::size_t(1) << 30;

// The permission bits a new file gets: 0666 under the process's umask as
// /proc shows it (asking umask() would change it for a moment, for every
// thread); 0600 where /proc does not show it.
mode_t NewFileMode() {
    const QByteArray status = ReadFirstBytes("/proc/self/status");
    const qsizetype at = status.indexOf("\nUmask:");
    if (at < 0) {
        return 0600;
    }
    const qsizetype end = status.indexOf('\n', at + 1);
    bool ok = false;
    const uint mask = status.mid(at + 7, end < 0 ? -1 : end - at - 7).trimmed().toUInt(&ok, 8);
    return ok ? mode_t(0666 & ~mask) : mode_t(0600);
}

// Why the existing file old, at name in folder (whose own state is dir), may
// not be replaced, as errno; 0 when it may.
int Refusal(int folder, const char* name, const struct stat& old, const struct stat& dir) {
    // Only a regular file is replaced, and only one the user may write: a
    // folder, a device or a write-protected file is refused as opening it
    // for writing would be.
    if (S_ISLNK(old.st_mode)) {
        return ELOOP;  // put there since the path was followed
    }
    if (!S_ISREG(old.st_mode)) {
        return S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
    }
    if (::faccessat(folder, name, W_OK, AT_EACCESS) != 0) {
        return errno;
    }
    // Someone else's file in /tmp is theirs, even where the rename would be
    // allowed (to root) or they let anyone write it.
    return OthersInStickyFolder(dir, old.st_uid) ? EACCES : 0;
}

// The new file, in the target's folder. Unnamed where the file system has
// them (O_TMPFILE): nobody can open it until it is whole, and a crash leaves
// nothing. Else named at random, 0600 from the first moment, and removed
// again unless Commit renamed it over the target.
class TempFile {
public:
    TempFile(int folder, bool unnamed) : folder_(folder) {
        if (unnamed) {
            const auto hooked = atomicfiletesting::openUnnamed.Call(folder);
            fd_ = hooked ? *hooked : ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
            if (fd_ >= 0) {
                return;
            }
        }
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            name_ = RandomName();
            fd_ = ::openat(folder, name_.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd_ < 0) {
            error_ = errno;
            name_.clear();
        }
    }
    ~TempFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!name_.isEmpty()) {
            ::unlinkat(folder_, name_.constData(), 0);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    int Error() const { return error_; }

    enum class Outcome { Committed, NotLinked, CloseFailed, RenameFailed };

    // Closes the file and renames it over target, errno telling why not. An
    // unnamed file gets a name first (a link cannot replace a name).
    Outcome Commit(const QByteArray& target) {
        if (name_.isEmpty() && !Link()) {
            return Outcome::NotLinked;
        }
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            return Outcome::CloseFailed;
        }
        if (::renameat(folder_, name_.constData(), folder_, target.constData()) != 0) {
            return Outcome::RenameFailed;
        }
        name_.clear();
        return Outcome::Committed;
    }

private:
    static QByteArray RandomName() {
        return ".konsola-new-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    }

    // Names the unnamed file at random: through the descriptor itself where
    // the kernel allows that (root; any user from Linux 6.10), else through
    // its /proc entry.
    bool Link() {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray name = RandomName();
            if (::linkat(fd_, "", folder_, name.constData(), AT_EMPTY_PATH) == 0 ||
                ::linkat(AT_FDCWD, self.constData(), folder_, name.constData(),
                         AT_SYMLINK_FOLLOW) == 0) {
                name_ = name;
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }

    int folder_;
    int fd_ = -1;
    int error_ = 0;
    QByteArray name_;  // empty while it has none
};

enum class Written { Whole, Failed, Stopped, NotBegun };

// Writes every piece in order, each as the visitor hands it out, asking stop
// before each piece and once more at the end whether to go on. begin, where
// given, runs before the first byte (for no bytes, at the end): written in
// place, the file is truncated only then, and from then on stop is no longer
// asked, since the file has begun to change and only its whole new contents
// make it whole again. Every few megabytes the disk is asked to start writing
// what has been written so far, so that the flush at the end finds little
// left to do while the visitor (which may have to unpack its pieces) goes on.
Written WriteAll(int fd, const PieceVisitor& pieces, const StopAsked& stop,
                 const std::function<bool()>& begin = {}) {
    constexpr off_t kWritebackEvery = 8 << 20;
    off_t written = 0;
    off_t flushedTo = 0;
    bool begun = false;
    Written outcome = Written::Failed;
    const auto goOn = [&] {
        if (begun && begin) {
            return true;
        }
        if (stop && stop()) {
            outcome = Written::Stopped;
            return false;
        }
        if (!begun && begin && !begin()) {
            outcome = Written::NotBegun;
            return false;
        }
        begun = true;
        return true;
    };
    const bool whole =
        pieces([&](QByteArrayView piece) {
            if (!goOn()) {
                return false;
            }
            const char* data = piece.data();
            auto size = std::size_t(piece.size());
            while (size > 0) {
                const ssize_t n = ::write(fd, data, std::min(size, kMaxChunk));
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    return false;
                }
                data += n;
                size -= std::size_t(n);
                written += n;
            }
            if (written - flushedTo >= kWritebackEvery) {
                // Only a hint: where it is not supported the final flush does it all.
                (void)::sync_file_range(fd, flushedTo, written - flushedTo, SYNC_FILE_RANGE_WRITE);
                flushedTo = written;
            }
            return true;
        }) &&
        goOn();
    return whole ? Written::Whole : outcome;
}

void SyncFolder(int folder) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // The new name is in place already; a folder that cannot be synced
        // (some file systems refuse) changes nothing for the caller.
        (void)::fsync(fd);
        ::close(fd);
    }
}

// Whether the existing file old may be written in place after why (errno)
// stopped the new file: only where the folder itself refuses a new file or
// its renaming (no rights, a read-only file system). Never for a failure of
// the moment (a full disk, no free inode, the quota, too many open files):
// writing in place then would destroy the old contents the new file could
// not hold. Never in a folder anyone may add to (/tmp), where a name may lead
// to a file its owner did not put there, and never for a file that has
// another name too: writing it would change that other file as well.
bool MayWriteInPlace(int why, const struct stat& old, const struct stat& dir) {
    const bool refused = why == EACCES || why == EPERM || why == EROFS;
    const bool openToAll = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    return refused && !openToAll && old.st_nlink == 1;
}

// Writes the existing regular file old itself: truncated, written, flushed.
// For a file the user may write in a folder that refuses a new file or its
// renaming over the old one (MayWriteInPlace). A failure part-way leaves it
// incomplete: there is nothing else to write to. So a stop is taken only
// before the first byte; once the file has been truncated the write goes on
// to the end.
ReplaceResult WriteInPlace(const WritePlace& place, const struct stat& old, const struct stat& dir,
                           const PieceVisitor& pieces, const StopAsked& stop, int& error) {
    const int fd = ::openat(place.Folder(), place.Name().constData(),
                            O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        error = errno;
        return ReplaceResult::CannotCreate;
    }
    struct stat st {};
    error = ::fstat(fd, &st) != 0 ? errno : 0;
    if (error == 0 && (st.st_dev != old.st_dev || st.st_ino != old.st_ino)) {
        error = EAGAIN;  // another file took the name meanwhile
    }
    if (error == 0 && OthersInStickyFolder(dir, st.st_uid)) {
        error = EACCES;  // given to someone else meanwhile
    }
    if (error == 0 && st.st_nlink != 1) {
        error = EMLINK;  // another name made for it meanwhile
    }
    if (error != 0) {
        ::close(fd);
        return ReplaceResult::CannotCreate;
    }
    const Written outcome = WriteAll(fd, pieces, stop, [fd] { return ::ftruncate(fd, 0) == 0; });
    bool ok = outcome == Written::Whole && ::fsync(fd) == 0;
    error = ok || outcome == Written::Stopped ? 0 : errno;
    ok = ::close(fd) == 0 && ok;
    switch (outcome) {
        case Written::Stopped:
            return ReplaceResult::Stopped;
        case Written::NotBegun:
            return ReplaceResult::CannotCreate;
        case Written::Whole:
        case Written::Failed:
            break;
    }
    return ok ? ReplaceResult::Done : ReplaceResult::WriteError;
}

}  // namespace

ReplaceResult ReplaceFile(const QString& fileName, const PieceVisitor& pieces, int* error,
                          const StopAsked& stop) {
    int ignored = 0;
    int& why = error != nullptr ? *error : ignored;
    why = 0;
    const WritePlace place(QFile::encodeName(fileName));
    if (!place.Found()) {
        why = place.Error();
        return ReplaceResult::CannotCreate;
    }
    const int folder = place.Folder();
    const char* name = place.Name().constData();
    struct stat dir {};
    struct stat old {};
    if (::fstat(folder, &dir) != 0) {
        why = errno;
        return ReplaceResult::CannotCreate;
    }
    const bool exists = ::fstatat(folder, name, &old, AT_SYMLINK_NOFOLLOW) == 0;
    why = exists ? Refusal(folder, name, old, dir) : errno == ENOENT ? 0 : errno;
    if (why != 0) {
        return ReplaceResult::CannotCreate;
    }

    bool unnamed = true;
    for (;;) {
        TempFile temp(folder, unnamed);
        if (!temp.IsOpen()) {
            why = temp.Error();
            return exists && MayWriteInPlace(why, old, dir)
                       ? WriteInPlace(place, old, dir, pieces, stop, why)
                       : ReplaceResult::CannotCreate;
        }
        if (exists) {
            // Before the first byte, so that the new contents are never open
            // to anyone the old ones were not open to. Keeps the owner where
            // the rights allow it, as writing the old file in place would
            // have; set-id bits are dropped.
            if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
                // Refused where the rights do not allow it: the file is then
                // the writer's, as a file made anew is.
                [[maybe_unused]] const int owned = ::fchown(temp.Fd(), old.st_uid, old.st_gid);
            }
            (void)::fchmod(temp.Fd(), old.st_mode & 01777);
        }
        const Written outcome = WriteAll(temp.Fd(), pieces, stop);
        if (outcome == Written::Stopped) {
            return ReplaceResult::Stopped;  // the new file goes with temp
        }
        if (outcome != Written::Whole || ::fsync(temp.Fd()) != 0) {
            why = errno;
            return ReplaceResult::WriteError;
        }
        if (!exists) {
            // A new file is its owner's alone until it is whole.
            (void)::fchmod(temp.Fd(), NewFileMode());
        }
        switch (temp.Commit(place.Name())) {
            case TempFile::Outcome::Committed:
                SyncFolder(folder);
                return ReplaceResult::Done;
            case TempFile::Outcome::NotLinked:
                unnamed = false;  // written again, into a file with a name
                continue;
            case TempFile::Outcome::CloseFailed:
                why = errno;
                return ReplaceResult::WriteError;
            case TempFile::Outcome::RenameFailed:
                why = errno;
                return exists && MayWriteInPlace(why, old, dir)
                           ? WriteInPlace(place, old, dir, pieces, stop, why)
                           : ReplaceResult::CannotCreate;
        }
    }
}

PieceVisitor Pieces(const std::vector<QByteArrayView>& pieces) {
    return [&pieces](const PieceWriter& write) {
        return std::all_of(pieces.begin(), pieces.end(), write);
    };
}

ReplaceResult ReplaceFile(const QString& fileName, const std::vector<QByteArrayView>& pieces,
                          int* error) {
    return ReplaceFile(fileName, Pieces(pieces), error);
}

void SaveFile(const QString& fileName, const std::vector<QByteArrayView>& pieces) {
    SaveFile(fileName, Pieces(pieces));
}

bool SaveFile(const QString& fileName, const PieceVisitor& pieces, const StopAsked& stop) {
    switch (ReplaceFile(fileName, pieces, nullptr, stop)) {
        case ReplaceResult::Done:
            return true;
        case ReplaceResult::Stopped:
            return false;
        case ReplaceResult::CannotCreate:
            throw Exception(Format("Cannot create file %s", fileName));
        case ReplaceResult::WriteError:
            break;
    }
    throw Exception(QStringLiteral("Stream write error"));
}

}  // namespace platform
