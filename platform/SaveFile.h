#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <vector>

namespace platform {

// Saves the pieces, written in order and nothing else, as the file fileName.
//
// The bytes go to a new file in the same folder, which is flushed to the disk
// and only then renamed over fileName (and the folder flushed), so a failure
// at any point leaves an existing file exactly as it was and no new file
// behind. An existing file's permission bits are kept; where fileName is a
// symbolic link the link stays and the file it points at gets the contents.
//
// Errors (platform::Exception):
//   "Cannot create file <fileName>"  the file or its temporary cannot be created
//                                    (missing or unwritable folder, a name that
//                                    is a folder or a device, a write-protected
//                                    file);
//   "Stream write error"             fewer bytes written than given (a full
//                                    disk, a file size limit, an I/O error).
void SaveFile(const QString& fileName, const std::vector<QByteArrayView>& pieces);

// The same, with the pieces handed out by a visitor: it calls write with each
// piece in order (a piece needs to stay valid only during its call), stops
// when write returns false and returns whether it got through. It may be
// called more than once, each time from the first piece.
using PieceWriter = std::function<bool(QByteArrayView piece)>;
using PieceVisitor = std::function<bool(const PieceWriter& write)>;
void SaveFile(const QString& fileName, const PieceVisitor& pieces);

}  // namespace platform
