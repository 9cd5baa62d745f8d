#include "platform/system/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/system/Exception.h"
#include "platform/system/Paths.h"

namespace platform {

namespace {

// Upper bound of one write; the kernel writes at most about 2 GB a call.
constexpr std::size_t kMaxChunk = std::size_t(1) << 30;

// Follows symbolic links from path to the name that really holds the data.
// False for a loop of links or an unreadable link.
bool FollowLinks(QByteArray& path) {
    for (int level = 0; level < kMaxLinks; ++level) {
        bool ok = true;
        QByteArray next = LinkTarget(path, &ok);
        if (!ok) {
            return false;
        }
        if (next.isEmpty()) {
            return true;
        }
        path = std::move(next);
    }
    return false;
}

// The new file, named at random in the target's folder; removed again unless
// Commit() renamed it over the target.
class TempFile {
public:
    explicit TempFile(const std::string& folder) {
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            const quint64 tag = QRandomGenerator::global()->generate64();
            path_ = folder + "/.konsola-new-" + QByteArray::number(tag, 36).toStdString();
            // 0666 as any new file gets; the process umask trims it.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd_ < 0) {
            path_.clear();
        }
    }
    ~TempFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

    bool Commit(const std::string& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            return false;
        }
        path_.clear();
        return true;
    }

private:
    int fd_ = -1;
    std::string path_;
};

// Writes every piece in order, each as the visitor hands it out. Every few
// megabytes the disk is asked to start writing what has been written so far,
// so that the flush at the end finds little left to do while the visitor
// (which may have to unpack its pieces) goes on.
bool WriteAll(int fd, const PieceVisitor& pieces) {
    constexpr off_t kWritebackEvery = 8 << 20;
    off_t written = 0;
    off_t flushedTo = 0;
    return pieces([&](QByteArrayView piece) {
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
    });
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // The new name is in place already; a folder that cannot be synced
        // (some file systems refuse) changes nothing for the caller.
        (void)::fsync(fd);
        ::close(fd);
    }
}

// Writes the existing regular file target itself: truncated, written,
// flushed. For a file the user may write in a folder where no new file can be
// made or renamed over it (a read-only folder; a sticky folder such as /tmp
// when the file belongs to someone else). A failure part-way leaves it
// incomplete: there is nothing else to write to.
ReplaceResult WriteInPlace(const std::string& target, const PieceVisitor& pieces) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return ReplaceResult::CannotCreate;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return ReplaceResult::CannotCreate;
    }
    bool ok = WriteAll(fd, pieces) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok ? ReplaceResult::Done : ReplaceResult::WriteError;
}

}  // namespace

ReplaceResult ReplaceFile(const QString& fileName, const PieceVisitor& pieces) {
    QByteArray real = QFile::encodeName(fileName);
    if (real.isEmpty() || real.endsWith('/') || !FollowLinks(real)) {
        return ReplaceResult::CannotCreate;
    }
    const std::string target = real.toStdString();

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        // Only a regular file is replaced, and only one the user may write:
        // a folder, a device or a write-protected file is refused as opening
        // it for writing would be.
        if (!S_ISREG(old.st_mode) || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            return ReplaceResult::CannotCreate;
        }
    } else if (errno != ENOENT) {
        return ReplaceResult::CannotCreate;
    }

    const std::string folder = FolderOf(real).toStdString();
    TempFile temp(folder);
    if (!temp.IsOpen()) {
        return exists ? WriteInPlace(target, pieces) : ReplaceResult::CannotCreate;
    }
    if (!WriteAll(temp.Fd(), pieces) || ::fsync(temp.Fd()) != 0) {
        return ReplaceResult::WriteError;
    }
    if (exists) {
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            // Keeps the owner where the rights allow it, as writing the old
            // file in place would have.
            (void)::fchown(temp.Fd(), old.st_uid, old.st_gid);
        }
        (void)::fchmod(temp.Fd(), old.st_mode & 01777);
    }
    if (!temp.Close()) {
        return ReplaceResult::WriteError;
    }
    if (!temp.Commit(target)) {
        const bool refused = errno == EPERM || errno == EACCES;
        return exists && refused ? WriteInPlace(target, pieces) : ReplaceResult::CannotCreate;
    }
    SyncFolder(folder);
    return ReplaceResult::Done;
}

PieceVisitor Pieces(const std::vector<QByteArrayView>& pieces) {
    return [&pieces](const PieceWriter& write) {
        return std::all_of(pieces.begin(), pieces.end(), write);
    };
}

ReplaceResult ReplaceFile(const QString& fileName, const std::vector<QByteArrayView>& pieces) {
    return ReplaceFile(fileName, Pieces(pieces));
}

void SaveFile(const QString& fileName, const std::vector<QByteArrayView>& pieces) {
    SaveFile(fileName, Pieces(pieces));
}

void SaveFile(const QString& fileName, const PieceVisitor& pieces) {
    switch (ReplaceFile(fileName, pieces)) {
        case ReplaceResult::Done:
            return;
        case ReplaceResult::CannotCreate:
            throw Exception(Format("Cannot create file %s", fileName));
        case ReplaceResult::WriteError:
            throw Exception(QStringLiteral("Stream write error"));
    }
}

}  // namespace platform
