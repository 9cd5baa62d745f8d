#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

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

// Where a printer (TPrinter) asks for its printers and its paper and hands
// its jobs: the spooler (SpoolerSink, through the calls above), or a stand-in
// a test gives. Each call answers as the function above of its name does.
//
// A sink also keeps what its printers have learnt from it, for its whole
// life: the printers of its first answer and the default chosen among them
// (TPrinter::ChoosePrinter). So the program's one sink, Spooler(), keeps
// them for the run, while each print has a printer of its own.
class SpoolSink {
public:
    virtual ~SpoolSink() = default;

    virtual SpoolOutcome Printers(const SpoolerTiming& timing, const Abandon& abandon,
                                  SpoolerPrinters& printers, QString& error) = 0;
    virtual SpoolOutcome Paper(const QString& name, const SpoolerTiming& timing,
                               const Abandon& abandon, SpoolerPaper& paper) = 0;
    virtual SpoolOutcome Take(const QString& printer, const QString& title, int fd,
                              const SpoolerTiming& timing, const Abandon& abandon,
                              QString& error) = 0;

    struct Known {
        std::optional<QStringList> installed;  // from the first answer
        std::optional<QString> chosen;         // the default printer kept
    };
    Known Remembered() const;
    void Remember(const Known& known);

private:
    mutable std::mutex m_;
    Known known_;  // by m_
};

// The print spooler, through AskForPrinters, AskForPaper and Spool.
class SpoolerSink final : public SpoolSink {
public:
    SpoolOutcome Printers(const SpoolerTiming& timing, const Abandon& abandon,
                          SpoolerPrinters& printers, QString& error) override;
    SpoolOutcome Paper(const QString& name, const SpoolerTiming& timing, const Abandon& abandon,
                       SpoolerPaper& paper) override;
    SpoolOutcome Take(const QString& printer, const QString& title, int fd,
                      const SpoolerTiming& timing, const Abandon& abandon, QString& error) override;
};

// The program's spooler: one SpoolerSink for the whole run, made at the
// first call.
std::shared_ptr<SpoolSink> Spooler();

}  // namespace platform
