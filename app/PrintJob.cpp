#include "app/PrintJob.h"

#include <algorithm>
#include <climits>

#include "app/PrintLayout.h"
#include "console/model/ShownText.h"
#include "platform/print/Printer.h"
#include "platform/system/Exception.h"

namespace {

const QString kPrintHeader = QStringLiteral("Kestrona International - wydruk z konsoli");
// The text whose measured height spaces the printout's lines.
const QString kLineProbe = QStringLiteral("Kestrona Int.");
constexpr int kPrintLeft = 20;
constexpr int kPrintGap = 10;

// PrintBetweenPages' hold.
JobGate gate;

}  // namespace

PrintBetweenPages::PrintBetweenPages() : JobHold(gate) {}

PrintJob::PrintJob(platform::TPrinter& printer, ConsoleSnapshot text, JobProgress& progress)
    : BackgroundJob(progress, gate), printer_(printer), text_(std::move(text)) {
    Start(tr("Printing"));
}

PrintJob::~PrintJob() {
    StopAndWait();
}

void PrintJob::Run() {
    // The spooler is waited for only while the print goes on: a Cancel, or
    // the window's end, leaves it at once.
    const platform::TPrinter::Abandon abandon = [this] { return StopAsked(); };
    printer_.SetTitle(QString());
    try {
        printer_.BeginDoc(abandon);
    } catch (const platform::EAbort&) {
        NoteStopped();
        return;
    }
    // A failure or a cancel on the way abandons the job: a printout cut
    // short at some line would look whole on paper.
    try {
        Draw();
    } catch (...) {
        printer_.Abort();
        throw;
    }
    if (StopAsked()) {
        NoteStopped();
        printer_.Abort();
        return;
    }
    // A cancel while the job goes to the spooler cancels it there.
    printer_.EndDoc(abandon);
    if (StopAsked()) {
        NoteStopped();
    }
}

void PrintJob::Draw() {
    platform::TPrinterCanvas& canvas = *printer_.Canvas();
    const PrintLayout layout(canvas.TextHeight(kLineProbe), kPrintGap, printer_.PageHeight());
    // Taken during a re-wrap, the snapshot lays out its own lines here, as
    // the finished re-wrap would have them.
    if (!text_.Settle([this] { return StopAsked(); })) {
        return;
    }
    const qint64 lines = text_.LineCount();
    pages_.store(layout.PageCount(lines));
    // Display lines print as the console shows them, control pictures and
    // tab stops included, the stops worked out for the printer's font.
    const int tabStop =
        TabStopFor([&canvas](char c) { return canvas.TextWidth(QString(QLatin1Char(c))); });
    canvas.TextOut(kPrintLeft, PrintLayout::kHeaderY, kPrintHeader);
    qint64 page = 0;
    for (qint64 line = 0; line < lines; ++line) {
        if (StopAsked()) {
            return;
        }
        const PrintLayout::Place place = layout.PlaceOf(line);
        if (place.page != page) {
            PassGate();
            printer_.NewPage();
            canvas.TextOut(kPrintLeft, PrintLayout::kHeaderY, kPrintHeader);
            page = place.page;
            page_.store(page);
        }
        canvas.TabbedTextOut(kPrintLeft, place.y, ShownText(text_.Line(line)), tabStop);
    }
}

void PrintJob::ShowProgress(JobProgress& progress) {
    const qint64 pages = pages_.load();
    if (pages == 0) {  // the printer's job is being opened
        progress.Show(tr("Printing the console"), 0, 0);
        return;
    }
    const qint64 page = page_.load();
    progress.Show(tr("Printing the console: page %1 of %2").arg(page + 1).arg(pages),
                  int(std::min<qint64>(page, INT_MAX)), int(std::min<qint64>(pages, INT_MAX)));
}
