#pragma once

#include <QString>
#include <atomic>

#include "app/BackgroundJob.h"
#include "console/model/ConsoleSnapshot.h"

namespace platform {
class TPrinter;
}

// "Drukuj" beside receiving: the console's display lines as they were at the
// click (a snapshot, see ConsoleText::Snapshot) are drawn on a thread of
// their own into the printer's job, which then goes to the spooler whole,
// while the console goes on taking chunks. A snapshot taken while the
// console re-wraps lays out its lines on that thread first
// (ConsoleSnapshot::Settle), so the printout has the final display lines.
//
// Everything that asks the spooler runs on the job's thread: choosing the
// printer, opening its job, handing the job over (TPrinter). Their errors
// ("no default printer", a printout that cannot be written or sent, a
// spooler that does not answer) Rethrow() raises once Ended, as it does a
// failure while drawing. The printout is the header on every page and the
// display lines where PrintLayout puts them, as the console shows them
// (ShownText, TabStopFor). A print that takes longer than half a second
// shows the progress dialog (page n of N, and Cancel). Cancel, an error
// while drawing and the job's destruction abandon the printer's job:
// nothing reaches the spooler. Neither waits for the spooler: a job that
// waits for it is left at once, unsent.
class PrintJob : public BackgroundJob {
    Q_OBJECT

public:
    PrintJob(platform::TPrinter& printer, ConsoleSnapshot text, JobProgress& progress);
    ~PrintJob() override;

private:
    void Run() override;
    void Draw();
    void ShowProgress(JobProgress& progress) override;

    platform::TPrinter& printer_;   // used by the job's thread only
    ConsoleSnapshot text_;          // read by the job's thread only
    std::atomic<qint64> pages_{0};  // once the job is open
    std::atomic<qint64> page_{0};   // the page being drawn
};

// Test seam: while an instance lives, a print stops once its first page is
// drawn, before the second, and waits there until Release() or the job's
// Cancel.
class PrintBetweenPages : public JobHold {
public:
    PrintBetweenPages();
};
