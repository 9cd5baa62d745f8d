#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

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

    // Raises when PrintDrawingFailure says so.
    void CheckDrawingFailure();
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
// PDF of its own (a file without a name, laid out with the page size,
// margins and resolution the printer gives), which goes to the spooler at
// EndDoc; Abort drops it, and nothing of it stays on disk.
//
// The list of installed printers is read once, at the first BeginDoc; the
// default printer is taken from the first BeginDoc that finds one in that
// list and kept for the object's life, so a printer installed later is not
// seen. Errors (platform::Exception) come from BeginDoc only:
//   "There is no default printer currently selected"  no default printer, or
//                                                     one not in the list;
//   "Printer selected is not valid"                   its device cannot be
//                                                     opened;
//   "Cannot make a file for the printout: %1"         no room for the PDF.
// Once a job is open, failures of the page, the drawing and the spooling are
// ignored.
//
// One thread at a time: ChoosePrinter on the UI thread (it asks Qt for the
// list of printers); then, once it has found one, a job may be begun, drawn
// and ended on another thread, while the UI thread calls nothing else until
// that thread has ended. (The printer's font is set up with the object, on
// the thread that makes it.)
class TPrinter {
public:
    TPrinter();
    ~TPrinter();
    TPrinter(const TPrinter&) = delete;
    TPrinter& operator=(const TPrinter&) = delete;

    // The job's document name.
    const QString& Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }

    bool Printing() const;

    // Finds the default printer, the first time, as BeginDoc does, and
    // raises "There is no default printer currently selected" when there is
    // none. Cheap once it has found one.
    const QString& ChoosePrinter();

    // Opens a job on the default printer and starts its first page.
    void BeginDoc();
    // Ends the page and starts another.
    void NewPage();
    // Ends the job: its pages go to the printer. While they go to the
    // spooler, `abandon` is asked now and then; when it says so the job is
    // cancelled there and nothing prints.
    void EndDoc(const std::function<bool()>& abandon = {});
    // Abandons the job: nothing of it reaches the printer. A printer object
    // destroyed with a job open abandons it too.
    void Abort();

    TPrinterCanvas* Canvas() { return &canvas_; }

    // Height of the printable area in device pixels.
    int PageHeight() const;
    // Device pixels per inch.
    int Resolution() const;

    // The printer jobs go to; empty until a BeginDoc has found the default.
    const QString& PrinterName() const { return chosen_.has_value() ? *chosen_ : noName_; }

private:
    friend class TPrinterCanvas;

    struct Job;

    // The open job; raises "Printer is not currently printing" outside one.
    Job& OpenJob() const;

    QString title_;
    std::optional<QStringList> installed_;
    std::optional<QString> chosen_;
    QString noName_;
    std::unique_ptr<Job> job_;
    TPrinterCanvas canvas_;
};

// Test seam: a job begun while an instance lives draws `succeeding` texts and
// then raises platform::Exception(message) at every further TextOut instead
// of drawing. The job keeps that rule to its end, wherever it is drawn.
class PrintDrawingFailure {
public:
    PrintDrawingFailure(int succeeding, const QString& message);
    ~PrintDrawingFailure();
    PrintDrawingFailure(const PrintDrawingFailure&) = delete;
    PrintDrawingFailure& operator=(const PrintDrawingFailure&) = delete;
};

// Test seam: while an instance lives, jobs need no spooler, so that a print
// can run in a process that starts no other (the thread sanitizer's). The
// default printer is a stand-in, "konsola-file", whose page is the
// toolkit's own PDF page at high resolution, and EndDoc writes the job's PDF
// to `path` instead of handing it to the spooler; Abort writes nothing.
class PrintToFile {
public:
    explicit PrintToFile(const QString& path);
    ~PrintToFile();
    PrintToFile(const PrintToFile&) = delete;
    PrintToFile& operator=(const PrintToFile&) = delete;
};

// The program's printing object, created at the first call and destroyed with
// the application object.
TPrinter* Printer();

// The font a print job starts with: "MS Sans Serif" at 8 points where it is an
// outline font; elsewhere (the bitmap-only face Wine ships cannot be scaled to
// a printer's resolution and prints as unreadable text) a sans of 8 points.
QFont PrinterDefaultFont();

}  // namespace platform
