#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <vector>

// Replacing a file's contents so that a failure never leaves it half written.
namespace platform {

enum class ReplaceResult {
    Done,
    CannotCreate,  // the file or its temporary cannot be created
    WriteError,    // fewer bytes written than given (full disk, size limit, I/O error)
    Stopped,       // the caller asked to stop before the file changed
};

// The contents to write, handed out piece by piece: the visitor calls write
// with each piece in order (a piece needs to stay valid only during its call),
// stops when write returns false and returns whether it got through. It may
// be called more than once, each time from the first piece.
using PieceWriter = std::function<bool(QByteArrayView piece)>;
using PieceVisitor = std::function<bool(const PieceWriter& write)>;

// Asked by the writer before each piece: whether the caller wants it to stop
// (a Cancel, the program's exit).
using StopAsked = std::function<bool()>;

// The pieces of a list, for a visitor.
PieceVisitor Pieces(const std::vector<QByteArrayView>& pieces);

// Makes the pieces, written in order and nothing else, the contents of the
// file fileName.
//
// The bytes go to a new file in the same folder, which is flushed to the disk
// and only then renamed over fileName (and the folder flushed), so a failure
// at any point leaves an existing file exactly as it was and no new file
// behind. The new file has no name until it is whole where the file system
// allows that (O_TMPFILE), so that a crash leaves nothing; else it has a
// random name and is its owner's alone from the first moment. Before the
// first byte it gets an existing file's owner and permission bits (set-id
// bits dropped), so the new contents are never open to anyone the old ones
// were not; a new file gets the usual mode under the umask once it is whole.
//
// Symbolic links are followed, every one on the way and at the end: the link
// stays and the file it points at gets the contents. A name that is a
// folder, a device, a fifo or a file the user may not write is refused
// (CannotCreate), as opening it for writing would be.
//
// Other users of the machine: in a folder anyone may write to whose sticky
// bit keeps each name to its owner (/tmp), a link or a file that belongs
// neither to the user nor to the folder's owner is someone else's. Such a
// link is not followed, and such a file neither replaced nor written in
// place: CannotCreate with EACCES, and nothing is written anywhere. These are
// the rules of the kernel's fs.protected_symlinks and fs.protected_regular,
// kept whether or not those settings are on.
//
// Where the folder refuses a new file, or its renaming over the old one (a
// folder the user may not write: EACCES, EPERM, EROFS), an existing file the
// user may write is written in place instead: truncated, written and
// flushed. Only then can a failure part-way (a full disk) leave it
// incomplete. Never for any other failure to make the new file (a full disk,
// no free inode, the quota, too many open files: CannotCreate, and the old
// file stays as it was), never in a folder anyone may add to whose sticky
// bit is set (/tmp), and never for a file that has more than one name.
//
// stop, where given, is asked before each piece: when it says so, the new
// file goes and the old one stays as it was (Stopped). Written in place, the
// file is truncated only once the first piece is there, and from then on
// stop is no longer asked: a write that has begun to change the file goes on
// to its end, so that the file holds either the old contents or the new.
//
// error, where given, receives errno for what failed (0 when done).
ReplaceResult ReplaceFile(const QString& fileName, const PieceVisitor& pieces, int* error = nullptr,
                          const StopAsked& stop = {});
ReplaceResult ReplaceFile(const QString& fileName, const std::vector<QByteArrayView>& pieces,
                          int* error = nullptr);

// ReplaceFile for the save command; its failures raise platform::Exception:
//   "Cannot create file <fileName>"  CannotCreate (missing or unwritable
//                                    folder, a name that is a folder or a
//                                    device, a write-protected file, someone
//                                    else's link or file in /tmp, no room for
//                                    the new file);
//   "Stream write error"             WriteError.
// Returns false when stop ended it (Stopped): the file is then as it was.
bool SaveFile(const QString& fileName, const PieceVisitor& pieces, const StopAsked& stop = {});
void SaveFile(const QString& fileName, const std::vector<QByteArrayView>& pieces);

}  // namespace platform
