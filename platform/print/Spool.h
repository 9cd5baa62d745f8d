#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Talking to the print spooler (CUPS) without waiting on it for ever.
//
// libcups waits without a time-out of its own on a spooler that does not
// answer: one that is stopped, or whose places other users' idle connections
// take. So each call below talks to the spooler on a thread of its own, over
// a connection of its own, and the caller waits for it only while it makes
// progress: a call that has not moved on for `callMs` (connecting, or a
// request of the conversation, or a piece of a document) is NoAnswer, and
// one that `abandon` (asked every few milliseconds) gives up is Abandoned.
// Either way the caller returns at once, and the thread, left alone, ends
// by itself shortly after: its connection gives up too. A spooler whose
// queue of connections is full (other clients take every place) is tried
// again meanwhile.
namespace platform {

struct SpoolerTiming {
    int callMs = 10000;  // how long a call may go without progress
};

// Asked while the spooler is waited for; true ends the wait.
using Abandon = std::function<bool()>;

enum class SpoolOutcome {
    Done,       // the spooler answered (Failed: it said no, or could not be reached)
    Failed,     // error says why
    NoAnswer,   // nothing for callMs
    Abandoned,  // abandon said so
};

// The printers the spooler has, and the default among them (empty: none).
// Where no spooler runs (nothing takes connections at its socket) there are
// none; one that hangs up or fails instead of answering is Failed.
struct SpoolerPrinters {
    QStringList installed;
    QString defaultName;
};
SpoolOutcome AskForPrinters(const SpoolerTiming& timing, const Abandon& abandon,
                            SpoolerPrinters& printers, QString& error);

// What the spooler says of the printer `name`: whether it has it, and the
// size and margins of its default paper, in hundredths of a millimetre,
// where it tells them (a raw queue does not).
struct SpoolerPaper {
    bool printerFound = false;
    bool known = false;
    int width = 0, length = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};
SpoolOutcome AskForPaper(const QString& name, const SpoolerTiming& timing, const Abandon& abandon,
                         SpoolerPaper& paper);

// Hands the PDF in the file fd (from its start to its end; the descriptor
// stays the caller's) to the spooler as one job on the queue `printer`,
// with `title` as its name. A document that does not arrive whole is
// cancelled there, so that nothing prints: also when the call is abandoned
// or unanswered, once the spooler answers again.
SpoolOutcome Spool(const QString& printer, const QString& title, int fd,
                   const SpoolerTiming& timing, const Abandon& abandon, QString& error);

}  // namespace platform
