#pragma once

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

}  // namespace platform
