#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/print/Spool.h"

namespace platform {

class TPrinter;

// The drawing surface of a print job. Coordinates are the printer's device
// pixels, measured from the top-left corner of the printable area.
class TPrinterCanvas {
public:
    // The font text is drawn and measured in; the printer's default font
    // until the program sets another.
    QFont& Font() { return font_; }
    const QFont& Font() const { return font_; }

    // The font's line height (ascent plus descent) in device pixels; the same
    // for every text.
    int TextHeight(const QString& text) const;

    // The advance of text in device pixels, rounded to whole ones.
    int TextWidth(const QString& text) const;

    // Draws text with the top of its character cell at y.
    void TextOut(int x, int y, const QString& text);
    // Draws text as TextOut does, except that each TAB leaves a blank up to
    // the next tab stop: stops are tabStop pixels apart, counted from x.
    void TabbedTextOut(int x, int y, const QString& text, int tabStop);

private:
    friend class TPrinter;
    explicit TPrinterCanvas(TPrinter& printer);

    // The drawing seam's say (PrinterTesting.h), before each text.
    void BeforeDrawing(const QString& text);
    // Draws text on the job's current page, its cell's top-left at (x, y).
    void Record(int x, int y, const QString& text);

    TPrinter& printer_;
    QFont font_;
};

// Printing on the system's default printer, without a dialog.
//
// PageHeight, Resolution and the canvas work while a job is open; outside one
// they raise "Printer is not currently printing".
//
// A job reaches the printer whole or not at all: its pages are drawn into a
// PDF of its own (a file without a name, laid out with the page size and
// margins the spooler gives for the printer's default paper, else A4 with
// margins of 10 points, at 1200 dots per inch), which goes to the spooler at
// EndDoc; Abort drops it, and nothing of it stays on disk.
//
// Everything that concerns the spooler goes through the printer's sink
// (SpoolSink: the spooler, Spooler(), in the program). The list of
// installed printers is read once per sink, at the first BeginDoc that the
// spooler answers; the default printer is taken from the first BeginDoc
// that finds one in that list and kept for the sink's life (so, in the
// program, for the run), so a printer installed later is not seen. Errors
// (platform::Exception):
//   "There is no default printer currently selected"  BeginDoc: no default
//                                                     printer, or one not
//                                                     in the list;
//   "Printer selected is not valid"                   BeginDoc: the spooler
//                                                     does not know it (any
//                                                     more);
//   "Cannot make a file for the printout: %1"         BeginDoc: no PDF file;
//   "Cannot write the printout: %1"                   EndDoc: the PDF could
//                                                     not be written whole
//                                                     (a full disk);
//   "Cannot send the printout to %1: %2"              EndDoc: the spooler did
//                                                     not take the job;
//   "The print spooler did not answer within %1 s"    BeginDoc: the spooler
//                                                     left a question
//                                                     unanswered (also as
//                                                     %2 of the one above);
//   "The print spooler did not answer: %1"            BeginDoc: it hung up,
//                                                     or failed, when asked
//                                                     for its printers.
// Failures of the page and of the drawing themselves are ignored.
//
// Nothing here waits for the spooler for long: every call to it runs on a
// thread of its own and counts as unanswered once it has made no progress
// for Timing::spoolerCallMs (Spool.h). And a caller that gives `abandon`
// leaves a wait as soon as that says so: BeginDoc then raises the silent
// platform::EAbort, and EndDoc returns, the job abandoned (nothing of it
// prints). Since they wait for the spooler, ChoosePrinter, BeginDoc and
// EndDoc do not belong on the UI thread.
//
// One thread at a time: the object may be made on one thread and used on
// another, while the first calls nothing until the second has ended. (The
// printer's font is set up with the object, on the thread that makes it.)
// A print owns the printer it uses.
class TPrinter {
public:
    struct Timing {
        int spoolerCallMs = 10000;  // a call to the spooler without progress this long fails
    };

    explicit TPrinter(std::shared_ptr<SpoolSink> sink);
    TPrinter(std::shared_ptr<SpoolSink> sink, Timing timing);
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // The job's document name.
    const QString& Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }

    bool Printing() const;

    // Finds the default printer, the first time, as BeginDoc does, and
    // raises "There is no default printer currently selected" when there is
    // none. Asks the spooler until it has found one.
    const QString& ChoosePrinter(const Abandon& abandon = {});

    // Opens a job on the default printer and starts its first page.
    void BeginDoc(const Abandon& abandon = {});
    // Ends the page and starts another.
    void NewPage();
    // Ends the job: its pages go to the printer, unless `abandon` says so
    // while they go to the spooler (then they are cancelled there).
    void EndDoc(const Abandon& abandon = {});
    // Abandons the job: nothing of it reaches the printer. A printer object
    // destroyed with a job open abandons it too.
    void Abort();

    TPrinterCanvas* Canvas() { return &canvas_; }

    // Height of the printable area in device pixels.
    int PageHeight() const;
    // Device pixels per inch.
    int Resolution() const;

    // The printer jobs go to; empty until a BeginDoc has found the default.
    QString PrinterName() const { return sink_->Remembered().chosen.value_or(QString()); }

private:
    friend class TPrinterCanvas;

    struct Job;

    // The open job; raises "Printer is not currently printing" outside one.
    Job& OpenJob() const;

    // What the user reads when the spooler did not answer.
    QString NoAnswerText() const;

    const std::shared_ptr<SpoolSink> sink_;
    const Timing timing_;
    QString title_;
    QString chosen_;  // what ChoosePrinter gave last
    std::unique_ptr<Job> job_;
    TPrinterCanvas canvas_;
};

// The font a print job starts with: "MS Sans Serif" at 8 points where it is an
// outline font; elsewhere (the bitmap-only face Wine ships cannot be scaled to
// a printer's resolution and prints as unreadable text) a sans of 8 points.
QFont PrinterDefaultFont();

}  // namespace platform
