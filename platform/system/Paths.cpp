#include "platform/system/Paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return ".";
    }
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
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return {};
    }
    QByteArray target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.constData(), target.data(), std::size_t(target.size()));
    if (n <= 0 || n >= target.size()) {
        if (ok != nullptr) {
            *ok = false;
        }
        return {};
    }
    target.truncate(n);
    return target.startsWith('/') ? target : FolderOf(path) + '/' + target;
}

}  // namespace platform
