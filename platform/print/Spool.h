#pragma once

#include <QString>

class QIODevice;

namespace platform {

// Hands a PDF to the spooler as one job on the queue `printer`, with `title`
// as its name, read from the device's current position to its end. The job
// is cancelled, so that nothing prints, when the document does not reach the
// spooler whole. Returns whether the job was handed over.
bool Spool(const QString& printer, const QString& title, QIODevice& pdf);

}  // namespace platform
