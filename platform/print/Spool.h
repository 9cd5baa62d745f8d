#pragma once

#include <QString>
#include <functional>

class QIODevice;

namespace platform {

// Hands a PDF to the spooler as one job on the queue `printer`, with `title`
// as its name, read from the device's current position to its end. The job
// is cancelled, so that nothing prints, when the document does not reach the
// spooler whole, or when `abandon` (asked between two pieces) says so.
// Returns whether the job was handed over.
bool Spool(const QString& printer, const QString& title, QIODevice& pdf,
           const std::function<bool()>& abandon);

}  // namespace platform
