#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace platform {

// Which file a path leads to, and its state: a file replaced by renaming
// another over it, or written to, has another identity.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 changedNs = 0;  // last change of contents or attributes (ctime)
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at path; nothing when there is none.
std::optional<FileIdentity> IdentityOf(const QString& path);

// A settings file read whole. Reading never blocks and never takes more than
// limit bytes: what is not a regular file (a fifo or a device put in its
// place, or a link to one) or is larger than limit is not read at all, and
// what is no regular file is not even opened (opening a device can be an
// action of its own). A file written in place while it is read (its size,
// inode or change time differ afterwards) is read again; one that keeps
// changing is Changing, and half-written contents are never taken for what
// it holds.
//
// Only the user's own settings are read (TrustedOwner: the user's or
// root's): a file of another user's, a file in another user's folder, or a
// symbolic link of another user's is NotOwn. A link of the user's own is
// followed; one that leads nowhere is NotRegular.
struct SmallFile {
    enum class State {
        Read,        // bytes holds the whole file
        Missing,     // no such file
        NotRegular,  // a folder, fifo, device or socket, or a link to nothing
        TooLarge,    // more than the limit
        Changing,    // it kept changing while being read (written in place by someone)
        NotOwn,      // another user's: owner, and whose says what of theirs it is
        Unreadable,  // any other failure; error tells why
    };
    enum class Whose { File, Link, Folder };
    State state = State::Missing;
    QByteArray bytes;
    FileIdentity identity;  // for Read: the file the bytes came from
    int error = 0;          // errno, for Unreadable
    uint owner = 0;         // for NotOwn
    Whose whose = Whose::File;

    bool Ok() const { return state == State::Read; }
    // Why the file could not be used, in words; empty when it was read.
    QString Problem() const;
};

SmallFile ReadSmallFile(const QString& path, qint64 limit);

// The first bytes, 256 at most, of a file whose size tells nothing of what it
// holds: one the kernel writes as it is read (a sysfs attribute,
// /proc/PID/comm), or a lock file. Read without blocking, and not through a
// symbolic link in the last place of path. Empty when it cannot be opened,
// and then error, where given, holds errno (else 0).
QByteArray ReadFirstBytes(const QByteArray& path, int* error = nullptr);

}  // namespace platform
