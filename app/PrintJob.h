#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QtGlobal>
#include <memory>

#include "app/BackgroundJob.h"
#include "console/model/ConsoleSnapshot.h"
#include "platform/print/Printer.h"

class JobProgress;
class QMessageBox;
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
// TabStopFor). The job is named `title` (in the spooler and in the PDF). A
// printout of more than kAskAbovePages pages asks first (Question, Yes or
// No, No by default): the print's thread, which alone knows the page count
// once it has the printer's paper and its lines, waits for the answer while
// the window goes on; No ends the print as a Cancel does. A print that takes
// longer than half a second shows the progress dialog (page n of N, and
// Cancel). Cancel, No, an error while drawing and the job's destruction
// abandon the printer's job: nothing reaches the spooler. None of them
// waits for the spooler or for the question: a job that waits is left at
// once, unsent, and an open question is closed. `step` runs once a page is
// drawn, before the next one.
class PrintJob {
    Q_DECLARE_TR_FUNCTIONS(PrintJob)

public:
    // Printouts of more pages than this ask before they print.
    static constexpr qint64 kAskAbovePages = 100;

    PrintJob(std::shared_ptr<platform::SpoolSink> sink, const QString& title, ConsoleSnapshot text,
             JobProgress& progress, JobStep step, BackgroundJob::Ended ended);
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // Cancel, as the progress dialog's button does; an open question is
    // closed.
    void Cancel();
    // The progress dialog (shown only once the print has taken half a second).
    QProgressDialog* Progress() const;

    // The question before a printout of `pages` pages, in the language of
    // the texts, the number written as its locale writes numbers.
    static QString Question(qint64 pages);

private:
    void Run(BackgroundJob::Thread& thread);
    // False when the printout is not wanted after all (the question's No).
    bool Draw(BackgroundJob::Thread& thread);
    // On the UI thread: the question, and whether the answer is Yes.
    bool AskToPrint(qint64 pages);
    // On the UI thread: the page being drawn of pages (0: not known yet).
    void Show(qint64 page, qint64 pages);

    platform::TPrinter printer_;  // used by the job's thread only, once the job runs
    ConsoleSnapshot text_;        // the same
    JobProgress& progress_;
    const JobStep step_;
    QPointer<QMessageBox> question_;  // while the question is open
    const std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
    BackgroundJob job_;  // last: its thread starts once the rest is made
};
