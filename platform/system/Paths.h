#pragma once

#include <sys/stat.h>

#include <QByteArray>

// Paths as the kernel walks them.
namespace platform {

// As many levels of symbolic links as the kernel itself follows.
inline constexpr int kMaxLinks = 40;

// The folder that holds path: "." for a bare name, "/" for one at the top.
QByteArray FolderOf(const QByteArray& path);

// The last name of path.
QByteArray BaseName(const QByteArray& path);

// Where the symbolic link at path leads, a relative target taken from the
// link's folder; empty when path is no symbolic link. ok, where given, is
// false for a link that cannot be read.
QByteArray LinkTarget(const QByteArray& path, bool* ok = nullptr);

// In a folder anyone may write to whose sticky bit keeps each name to its
// owner (/tmp), whether a name owned by owner is someone else's: neither the
// user's (effective uid) nor the folder's owner's. The kernel neither follows
// such a symbolic link (fs.protected_symlinks) nor lets O_CREAT open such a
// file (fs.protected_regular), when those settings are on.
bool OthersInStickyFolder(const struct stat& folder, uid_t owner);

// Where a file written at path goes: the folder that will hold it, open, and
// its name there. Symbolic links are followed as the kernel follows them,
// every one on the way and at the end, except that a link that is someone
// else's in a sticky folder (OthersInStickyFolder) is not followed at all,
// whatever the system's setting: nothing is written through it. A link at
// the end that leads nowhere gives the place it leads to.
//
// The folder is held open, so that what is done at the name (with the *at
// calls) cannot be led elsewhere by a folder on the way renamed or replaced
// meanwhile.
class WritePlace {
public:
    explicit WritePlace(const QByteArray& path);
    ~WritePlace();
    WritePlace(const WritePlace&) = delete;
    WritePlace& operator=(const WritePlace&) = delete;

    bool Found() const { return folder_ >= 0; }
    // Why not, as errno: ENOENT, ENOTDIR, ELOOP, EISDIR (the path names a
    // folder), EACCES (a folder that may not be searched, or someone else's
    // link in a sticky folder).
    int Error() const { return error_; }
    // The folder (an O_PATH descriptor) and the name in it, which is no
    // symbolic link (unless one was put there meanwhile).
    int Folder() const { return folder_; }
    const QByteArray& Name() const { return name_; }

private:
    int folder_ = -1;
    int error_ = 0;
    QByteArray name_;
};

}  // namespace platform
