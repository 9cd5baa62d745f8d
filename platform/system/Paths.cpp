/*
 * Splits paths into folder and name, reads symbolic links, and finds where a write to a path would
 * land. The first helpers work on path text, one link at a time. WritePlace walks the path itself,
 * name by name from an open folder descriptor, queueing the names of each link it meets ahead of
 * those still to go. It ends with either an open folder and a name in it, or an error code.
 */
#include "platform/system/Paths.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QList>
#include <cerrno>
#include <deque>

namespace platform {

QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return ".";
    }
    // The root keeps its slash: "/a" gives "/", while "/a/b" gives "/a".
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray BaseName(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray LinkTarget(const QByteArray& path, bool* ok) {
    if (ok != nullptr) {
        *ok = true;
    }
    struct stat st {};
    // A missing path, or one that is no link, gives an empty result with ok still true.
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return {};
    }
    QByteArray target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.constData(), target.data(), std::size_t(target.size()));
    // A target that fills the buffer may have been cut short, so it counts as a failure.
    if (n <= 0 || n >= target.size()) {
        if (ok != nullptr) {
            *ok = false;
        }
        return {};
    }
    target.truncate(n);
    return target.startsWith('/') ? target : FolderOf(path) + '/' + target;
}

bool OthersInStickyFolder(const struct stat& folder, uid_t owner) {
    const bool sticky = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return sticky && owner != ::geteuid() && owner != folder.st_uid;
}

namespace {

// The names of path in order, without empty ones.
void PutNamesInFront(std::deque<QByteArray>& names, const QByteArray& path) {
    const QList<QByteArray> parts = path.split('/');
    // Goes backwards because each name is pushed to the front: "a//b" pushes b, then a, so a is
    // met first.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!it->isEmpty()) {
            names.push_front(*it);
        }
    }
}

// Replaces the folder held in fd by next (when that opened).
bool MoveTo(int& fd, int next) {
    // On failure fd keeps the old folder, which the caller still has to close.
    if (next < 0) {
        return false;
    }
    ::close(fd);
    fd = next;
    return true;
}

}  // namespace

WritePlace::WritePlace(const QByteArray& path) {
    constexpr int kFolder = O_PATH | O_DIRECTORY | O_CLOEXEC;
    if (path.isEmpty() || path.endsWith('/')) {
        error_ = path.isEmpty() ? ENOENT : EISDIR;
        return;
    }
    int folder = ::open(path.startsWith('/') ? "/" : ".", kFolder);
    if (folder < 0) {
        error_ = errno;
        return;
    }
    std::deque<QByteArray> names;
    PutNamesInFront(names, path);
    int links = 0;
    int error = 0;
    QByteArray name;
    while (error == 0 && name.isEmpty()) {
        if (names.empty()) {
            error = EISDIR;  // "/", "a/..", a link to "/"
            break;
        }
        QByteArray next = names.front();
        names.pop_front();
        const bool last = names.empty();
        if (next == "." || next == "..") {
            if (last) {
                error = EISDIR;
            } else if (next == ".." && !MoveTo(folder, ::openat(folder, "..", kFolder))) {
                error = errno;
            }
            continue;
        }
        struct stat st {};
        if (::fstatat(folder, next.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) {
                name = next;  // a new file, here
            } else {
                error = errno;
            }
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat here {};
            QByteArray target(PATH_MAX, '\0');
            const ssize_t n =
                ::readlinkat(folder, next.constData(), target.data(), std::size_t(target.size()));
            // Counted over the whole walk, so links that point at each other end it.
            if (++links > kMaxLinks) {
                error = ELOOP;
            } else if (::fstat(folder, &here) != 0) {
                error = errno;
            } else if (OthersInStickyFolder(here, st.st_uid)) {
                error = EACCES;  // as the kernel refuses to follow it
            } else if (n <= 0 || n >= target.size()) {
                error = n < 0 ? errno : ENOENT;
            } else if (target.startsWith('/') && !MoveTo(folder, ::open("/", kFolder))) {
                error = errno;
            } else {
                target.truncate(n);
                // A relative target goes on from the link's own folder. With "/a/l/f" and l
                // pointing to "../b", the queue becomes "..", "b", "f", and the walk ends in "/b"
                // with the name "f".
                PutNamesInFront(names, target);
            }
            continue;
        }
        if (last) {
            name = next;  // the file, here
        } else if (!S_ISDIR(st.st_mode)) {
            error = ENOTDIR;
        } else if (!MoveTo(folder, ::openat(folder, next.constData(), kFolder | O_NOFOLLOW))) {
            // O_NOFOLLOW makes the open fail if a link has taken the folder's place since the
            // fstatat above.
            error = errno;
        }
    }
    if (error != 0) {
        ::close(folder);
        error_ = error;
        return;
    }
    folder_ = folder;
    name_ = name;
}

WritePlace::~WritePlace() {
    if (folder_ >= 0) {
        ::close(folder_);
    }
}

}  // namespace platform
