#include "platform/print/Printer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>

#include "platform/print/Spool.h"

#include "platform/gui/Fonts.h"
#include "platform/system/Exception.h"

namespace platform {

namespace {

const char* const kNoDefault = "There is no default printer currently selected";
const char* const kNotValid = "Printer selected is not valid";
const char* const kNotPrinting = "Printer is not currently printing";
const char* const kInProgress = "Printing in progress";

// PrintDrawingFailure's state, read when a job begins; the job keeps its own
// copy, so a job drawn on another thread shares nothing with the seam.
struct DrawingFailure {
    bool armed = false;
    int succeeding = 0;
    QString message;
};
std::mutex drawingFailureM;
DrawingFailure drawingFailure;  // by drawingFailureM

DrawingFailure CurrentDrawingFailure() {
    std::lock_guard lock(drawingFailureM);
    return drawingFailure;
}

// PrintToFile's path, empty while no instance lives.
std::mutex printToFileM;
QString printToFile;  // by printToFileM

QString CurrentPrintToFile() {
    std::lock_guard lock(printToFileM);
    return printToFile;
}

const QString kFilePrinter = QStringLiteral("konsola-file");

// A file without a name in the temporary folder, readable and writable by
// this process only; it goes when it is closed. Where the file system cannot
// make unnamed files it gets a random name that is removed at once.
int UnnamedScratchFile(int* error) {
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == ENOENT)) {
        QByteArray name = folder + "/konsola-print-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            (void)::unlink(name.constData());
        }
    }
    *error = fd < 0 ? errno : 0;
    return fd;
}

}  // namespace

PrintDrawingFailure::PrintDrawingFailure(int succeeding, const QString& message) {
    std::lock_guard lock(drawingFailureM);
    drawingFailure = {true, succeeding, message};
}

PrintDrawingFailure::~PrintDrawingFailure() {
    std::lock_guard lock(drawingFailureM);
    drawingFailure = {};
}

PrintToFile::PrintToFile(const QString& path) {
    std::lock_guard lock(printToFileM);
    printToFile = path;
}

PrintToFile::~PrintToFile() {
    std::lock_guard lock(printToFileM);
    printToFile.clear();
}

QFont PrinterDefaultFont() {
    RegisterFonts();
    const QString wanted = QStringLiteral("MS Sans Serif");
    QFont font;
    if (QFontDatabase::isSmoothlyScalable(wanted)) {
        font.setFamily(wanted);
    } else if (QFontDatabase::families().contains(QStringLiteral("Liberation Sans"))) {
        font.setFamily(QStringLiteral("Liberation Sans"));
    } else {
        font.setFamily(QStringLiteral("Sans Serif"));
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPointSize(8);
    return font;
}

TPrinterCanvas::TPrinterCanvas(TPrinter& printer)
    : printer_(printer), font_(PrinterDefaultFont()) {}

// The open job. QPrinter cannot take back what it has started: its abort()
// does nothing on a CUPS printer, and ending or destroying the painter
// spools what was drawn. So a job is painted into a PDF of its own, a file
// without a name that only this process can reach, laid out as the
// printer's QPrinter would lay it out; at EndDoc the file goes to the
// spooler whole, and Abort closes it, which removes it.
struct TPrinter::Job {
    QString printer;  // the queue
    QString toFile;   // PrintToFile's path: no spooler
    QFile file;       // the PDF
    std::unique_ptr<QPdfWriter> device;
    QPainter painter;
    DrawingFailure failure;
    // The ascent of the font last drawn with, on the device.
    QFont measured;
    int ascent = -1;

    ~Job() {
        if (painter.isActive()) {
            (void)painter.end();
        }
    }
};

int TPrinterCanvas::TextHeight(const QString& text) const {
    (void)text;  // the line height does not depend on the characters
    return QFontMetrics(font_, printer_.OpenJob().device.get()).height();
}

int TPrinterCanvas::TextWidth(const QString& text) const {
    const QFontMetricsF metrics(font_, printer_.OpenJob().device.get());
    return int(std::lround(metrics.horizontalAdvance(text)));
}

void TPrinterCanvas::TextOut(int x, int y, const QString& text) {
    printer_.OpenJob();
    CheckDrawingFailure();
    Record(x, y, text);
}

void TPrinterCanvas::TabbedTextOut(int x, int y, const QString& text, int tabStop) {
    if (!text.contains(u'\t')) {
        TextOut(x, y, text);
        return;
    }
    printer_.OpenJob();
    CheckDrawingFailure();
    tabStop = std::max(1, tabStop);
    int pen = 0;  // from x
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype tab = text.indexOf(u'\t', start);
        if (tab < 0) {
            tab = text.size();
        }
        const bool tabFollows = tab < text.size();
        if (tab > start) {
            const QString piece = text.sliced(start, tab - start);
            Record(x + pen, y, piece);
            if (tabFollows) {  // only a tab needs to know where the piece ends
                pen += TextWidth(piece);
            }
        }
        if (tabFollows) {
            pen = (pen / tabStop + 1) * tabStop;
        }
        start = tab + 1;
    }
}

void TPrinterCanvas::CheckDrawingFailure() {
    DrawingFailure& failure = printer_.OpenJob().failure;
    if (failure.armed && failure.succeeding-- <= 0) {
        throw Exception(failure.message);
    }
}

void TPrinterCanvas::Record(int x, int y, const QString& text) {
    TPrinter::Job& job = printer_.OpenJob();
    if (job.ascent < 0 || job.measured != font_) {
        job.measured = font_;
        job.ascent = QFontMetrics(font_, job.device.get()).ascent();
    }
    if (job.painter.font() != font_) {
        job.painter.setFont(font_);
    }
    job.painter.drawText(QPoint(x, y + job.ascent), text);
}

TPrinter::TPrinter() : canvas_(*this) {}

TPrinter::~TPrinter() {
    if (Printing()) {
        Abort();
    }
}

bool TPrinter::Printing() const {
    return job_ != nullptr;
}

TPrinter::Job& TPrinter::OpenJob() const {
    if (!job_) {
        throw Exception(QString::fromLatin1(kNotPrinting));
    }
    return *job_;
}

const QString& TPrinter::ChoosePrinter() {
    if (!CurrentPrintToFile().isEmpty()) {
        return kFilePrinter;
    }
    if (!installed_) {
        installed_ = QPrinterInfo::availablePrinterNames();
    }
    if (!chosen_) {
        const QString name = QPrinterInfo::defaultPrinterName();
        if (name.isEmpty() || !installed_->contains(name)) {
            throw Exception(QString::fromLatin1(kNoDefault));
        }
        chosen_ = name;
    }
    return *chosen_;
}

void TPrinter::BeginDoc() {
    if (Printing()) {
        throw Exception(QString::fromLatin1(kInProgress));
    }
    const QString& name = ChoosePrinter();
    const QString toFile = CurrentPrintToFile();

    // The printer's own page: its size, margins and resolution.
    QPrinter printer(QPrinter::HighResolution);
    if (toFile.isEmpty()) {
        printer.setPrinterName(name);
        // A printer that has gone away makes the toolkit switch silently to
        // another printer or to a PDF file without a name; neither is the
        // device asked for.
        if (printer.outputFormat() != QPrinter::NativeFormat || printer.printerName() != name ||
            !printer.isValid()) {
            throw Exception(QString::fromLatin1(kNotValid));
        }
    } else {
        printer.setOutputFormat(QPrinter::PdfFormat);
    }
    printer.setFullPage(false);

    auto job = std::make_unique<Job>();
    job->printer = name;
    job->toFile = toFile;
    int error = 0;
    const int fd = UnnamedScratchFile(&error);
    if (fd < 0 || !job->file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw Exception(QCoreApplication::translate("platform::TPrinter",
                                                    "Cannot make a file for the printout: %1")
                            .arg(SystemErrorText(error)));
    }
    job->device = std::make_unique<QPdfWriter>(&job->file);
    QPdfWriter& device = *job->device;
    device.setResolution(printer.resolution());
    device.setPageLayout(printer.pageLayout());
    device.setTitle(title_);
    if (!job->painter.begin(&device)) {
        throw Exception(QString::fromLatin1(kNotValid));
    }
    job->failure = CurrentDrawingFailure();
    job_ = std::move(job);
}

void TPrinter::NewPage() {
    (void)OpenJob().device->newPage();
}

void TPrinter::EndDoc(const std::function<bool()>& abandon) {
    OpenJob();
    const std::unique_ptr<Job> job = std::move(job_);
    // The PDF is complete once the painter has ended; it goes to the
    // spooler in one job. Failures of either are not reported.
    if (!job->painter.end() || !job->file.flush() || !job->file.seek(0)) {
        return;
    }
    if (!job->toFile.isEmpty()) {
        QFile out(job->toFile);
        if (out.open(QIODevice::WriteOnly)) {
            (void)out.write(job->file.readAll());
        }
        return;
    }
    (void)Spool(job->printer, title_, job->file, abandon);
}

void TPrinter::Abort() {
    OpenJob();
    job_.reset();
}

int TPrinter::PageHeight() const {
    return OpenJob().device->height();
}

int TPrinter::Resolution() const {
    return OpenJob().device->logicalDpiY();
}

TPrinter* Printer() {
    static TPrinter* instance = nullptr;
    if (instance == nullptr) {
        instance = new TPrinter;
        qAddPostRoutine([] {
            delete instance;
            instance = nullptr;
        });
    }
    return instance;
}

}  // namespace platform
