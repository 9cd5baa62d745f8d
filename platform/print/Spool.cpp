/*
 * Streams the PDF into one CUPS job in a fixed order (create, start the document, write pieces,
 * finish), while the flag whole records whether every step succeeded and so whether the job stands
 * or is cancelled.
 */
#include "platform/print/Spool.h"

#include <cups/cups.h>

#include <QByteArray>
#include <QIODevice>

namespace platform {

bool Spool(const QString& printer, const QString& title, QIODevice& pdf,
           const std::function<bool()>& abandon) {
    const QByteArray queue = printer.toLocal8Bit();
    const QByteArray name = title.toLocal8Bit();
    // CUPS_HTTP_DEFAULT: the calling thread's own connection to the spooler.
    const int id =
        cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), name.constData(), 0, nullptr);
    if (id <= 0) {
        return false;
    }
    bool whole = cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), id, name.constData(),
                                   CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    while (whole) {
        if (abandon && abandon()) {
            whole = false;
            break;
        }
        const qint64 n = pdf.read(buffer.data(), buffer.size());
        if (n <= 0) {
            // Zero is the end of the data and keeps whole true; a negative count is a read error,
            // so the job is cancelled.
            whole = n == 0;
            break;
        }
        whole = cupsWriteRequestData(CUPS_HTTP_DEFAULT, buffer.constData(), std::size_t(n)) ==
                HTTP_STATUS_CONTINUE;
    }
    // Reached after a failed or abandoned write too; its status can turn whole false, never true
    // again.
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData()) != IPP_STATUS_OK) {
        whole = false;
    }
    if (!whole) {
        (void)cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), id, 1);
    }
    return whole;
}

}  // namespace platform
