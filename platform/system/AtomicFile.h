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
};

// The contents to write, handed out piece by piece: the visitor calls write
// with each piece in order (a piece needs to stay valid only during its call),
// stops when write returns false and returns whether it got through. It may
// be called more than once, each time from the first piece.
using PieceWriter = std::function<bool(QByteArrayView piece)>;
using PieceVisitor = std::function<bool(const PieceWriter& write)>;

// The pieces of a list, for a visitor.
PieceVisitor Pieces(const std::vector<QByteArrayView>& pieces);

// Makes the pieces, written in order and nothing else, the contents of the
// file fileName.
//
// The bytes go to a new file in the same folder, which is flushed to the disk
// and only then renamed over fileName (and the folder flushed), so a failure
// at any point leaves an existing file exactly as it was and no new file
// behind. An existing file's permission bits and owner are kept; where
// fileName is a symbolic link the link stays and the file it points at gets
// the contents. A name that is a folder, a device, a fifo or a file the user
// may not write is refused (CannotCreate), as opening it for writing would be.
//
// Where no new file can be made in the folder, or renamed over the old one
// (a read-only folder; a sticky folder such as /tmp and a file of someone
// else's), an existing file the user may write is written in place instead:
// truncated, written and flushed. Only then can a failure part-way (a full
// disk) leave it incomplete.
ReplaceResult ReplaceFile(const QString& fileName, const PieceVisitor& pieces);
ReplaceResult ReplaceFile(const QString& fileName, const std::vector<QByteArrayView>& pieces);

// ReplaceFile for the save command; its failures raise platform::Exception:
//   "Cannot create file <fileName>"  CannotCreate (missing or unwritable
//                                    folder, a name that is a folder or a
//                                    device, a write-protected file);
//   "Stream write error"             WriteError.
void SaveFile(const QString& fileName, const PieceVisitor& pieces);
void SaveFile(const QString& fileName, const std::vector<QByteArrayView>& pieces);

}  // namespace platform
