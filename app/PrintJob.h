#pragma once

#include <QCoreApplication>
#include <QtGlobal>
#include <memory>

#include "app/BackgroundJob.h"
#include "console/model/ConsoleSnapshot.h"
#include "platform/print/Printer.h"

class JobProgress;
class QProgressDialog;

// "Drukuj" beside receiving: the console's display lines as they were at the
// click (a snapshot, see ConsoleText::Snapshot) are drawn on a thread of
// their own (BackgroundJob) into the job of a printer of the print's own,
// which then goes to the spooler whole, while the console goes on taking
// chunks. A snapshot taken while the console re-wraps lays out its lines on
// that thread first (ConsoleSnapshot::Settle), so the printout has the final
// display lines.
//
// Everything that asks the spooler (through `sink`, Spooler() in the
// program) runs on the job's thread: choosing the printer, opening its job,
// handing the job over (TPrinter). Their errors ("no default printer", a
// printout that cannot be written or sent, a spooler that does not answer)
// End::Rethrow raises once the print has ended, as it does a failure while
// drawing. The printout is the header on every page and the display lines
// where PrintLayout puts them, as the console shows them (ShownText,
// TabStopFor). A print that takes longer than half a second shows the
// progress dialog (page n of N, and Cancel). Cancel, an error while drawing
// and the job's destruction abandon the printer's job: nothing reaches the
// spooler. Neither waits for the spooler: a job that waits for it is left
// at once, unsent. `step` runs once a page is drawn, before the next one.
class PrintJob {
    Q_DECLARE_TR_FUNCTIONS(PrintJob)

public:
    PrintJob(std::shared_ptr<platform::SpoolSink> sink, ConsoleSnapshot text, JobProgress& progress,
             JobStep step, BackgroundJob::Ended ended);
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // Cancel, as the progress dialog's button does.
    void Cancel() { job_.Cancel(); }
    // The progress dialog (shown only once the print has taken half a second).
    QProgressDialog* Progress() const;

private:
    void Run(BackgroundJob::Thread& thread);
    void Draw(BackgroundJob::Thread& thread);
    // On the UI thread: the page being drawn of pages (0: not known yet).
    void Show(qint64 page, qint64 pages);

    platform::TPrinter printer_;  // used by the job's thread only, once the job runs
    ConsoleSnapshot text_;        // the same
    JobProgress& progress_;
    const JobStep step_;
    BackgroundJob job_;  // last: its thread starts once the rest is made
};
