#include "app/PrintJob.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "app/JobProgress.h"
#include "app/PrintLayout.h"
#include "console/model/ShownText.h"
#include "platform/system/Exception.h"

namespace {

const QString kPrintHeader = QStringLiteral("Kestrona International - wydruk z konsoli");
// The text whose measured height spaces the printout's lines.
const QString kLineProbe = QStringLiteral("Kestrona Int.");
constexpr int kPrintLeft = 20;
constexpr int kPrintGap = 10;

}  // namespace

PrintJob::PrintJob(std::shared_ptr<platform::SpoolSink> sink, ConsoleSnapshot text,
                   JobProgress& progress, JobStep step, BackgroundJob::Ended ended)
    : printer_(std::move(sink)),
      text_(std::move(text)),
      progress_(progress),
      step_(std::move(step)),
      job_([this](BackgroundJob::Thread& thread) { Run(thread); },
           [this, ended = std::move(ended)](const BackgroundJob::End& end) {
               progress_.End();
               ended(end);  // may destroy this job: nothing after it
           }) {
    progress_.Begin(tr("Printing"), [this] { Cancel(); });
    Show(0, 0);
}

PrintJob::~PrintJob() {
    if (job_.Running()) {
        progress_.End();
    }
}

QProgressDialog* PrintJob::Progress() const {
    return progress_.Dialog();
}

void PrintJob::Run(BackgroundJob::Thread& thread) {
    // The spooler is waited for only while the print goes on: a Cancel, or
    // the window's end, leaves it at once.
    const platform::TPrinter::Abandon abandon = [&thread] { return thread.StopAsked(); };
    printer_.SetTitle(QString());
    try {
        printer_.BeginDoc(abandon);
    } catch (const platform::EAbort&) {
        thread.NoteStopped();
        return;
    }
    // A failure or a cancel on the way abandons the job: a printout cut
    // short at some line would look whole on paper.
    try {
        Draw(thread);
    } catch (...) {
        printer_.Abort();
        throw;
    }
    if (thread.StopAsked()) {
        thread.NoteStopped();
        printer_.Abort();
        return;
    }
    // A cancel while the job goes to the spooler cancels it there.
    printer_.EndDoc(abandon);
    if (thread.StopAsked()) {
        thread.NoteStopped();
    }
}

void PrintJob::Draw(BackgroundJob::Thread& thread) {
    platform::TPrinterCanvas& canvas = *printer_.Canvas();
    const PrintLayout layout(canvas.TextHeight(kLineProbe), kPrintGap, printer_.PageHeight());
    // Taken during a re-wrap, the snapshot lays out its own lines here, as
    // the finished re-wrap would have them.
    if (!text_.Settle([&thread] { return thread.StopAsked(); })) {
        return;
    }
    const qint64 lines = text_.LineCount();
    const qint64 pages = layout.PageCount(lines);
    thread.ProgressNow([this, pages] { Show(0, pages); });
    // Display lines print as the console shows them, control pictures and
    // tab stops included, the stops worked out for the printer's font.
    const int tabStop =
        TabStopFor([&canvas](char c) { return canvas.TextWidth(QString(QLatin1Char(c))); });
    canvas.TextOut(kPrintLeft, PrintLayout::kHeaderY, kPrintHeader);
    qint64 page = 0;
    for (qint64 line = 0; line < lines; ++line) {
        if (thread.StopAsked()) {
            return;
        }
        const PrintLayout::Place place = layout.PlaceOf(line);
        if (place.page != page) {
            if (step_) {
                step_(thread.StopToken());
            }
            printer_.NewPage();
            canvas.TextOut(kPrintLeft, PrintLayout::kHeaderY, kPrintHeader);
            page = place.page;
            thread.Progress([this, page, pages] { Show(page, pages); });
        }
        canvas.TabbedTextOut(kPrintLeft, place.y, ShownText(text_.Line(line)), tabStop);
    }
    // The last page, while the printout goes to the spooler.
    thread.ProgressNow([this, page, pages] { Show(page, pages); });
}

void PrintJob::Show(qint64 page, qint64 pages) {
    if (pages == 0) {  // the printer's job is being opened
        progress_.Show(tr("Printing the console"), 0, 0);
        return;
    }
    progress_.Show(tr("Printing the console: page %1 of %2").arg(page + 1).arg(pages),
                   int(std::min<qint64>(page, INT_MAX)), int(std::min<qint64>(pages, INT_MAX)));
}
