#include "platform/print/Printer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include "platform/gui/Fonts.h"
#include "platform/print/PrinterTesting.h"
#include "platform/system/Exception.h"

namespace platform {

Hook<void(const QString& text)> beforeDrawing;

namespace {

const char* const kNoDefault = "There is no default printer currently selected";
const char* const kNotValid = "Printer selected is not valid";
const char* const kNotPrinting = "Printer is not currently printing";
const char* const kInProgress = "Printing in progress";

// A PDF's resolution, and the page where the spooler gives no paper size (a
// raw queue): A4 less margins of 10 points, the page the toolkit's printer
// gives such a queue, so that the printout is the one it always was.
constexpr int kResolution = 1200;
QPageLayout DefaultPage() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                       QPageLayout::Point);
}

// The page of the spooler's default paper for a printer.
QPageLayout PageOf(const SpoolerPaper& paper) {
    if (!paper.known) {
        return DefaultPage();
    }
    // Hundredths of a millimetre.
    const auto mm = [](int hundredths) { return hundredths / 100.0; };
    return QPageLayout(QPageSize(QSizeF(mm(paper.width), mm(paper.length)), QPageSize::Millimeter),
                       QPageLayout::Portrait,
                       QMarginsF(mm(paper.left), mm(paper.top), mm(paper.right), mm(paper.bottom)),
                       QPageLayout::Millimeter);
}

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

// The open job. Qt's QPrinter cannot take back what it has started (its
// abort() does nothing on a CUPS printer, and ending or destroying the
// painter spools what was drawn), and it asks the spooler on the calling
// thread, without a time-out. So a job is painted into a PDF of its own, a
// file without a name that only this process can reach, laid out with the
// page the spooler gives for the printer; at EndDoc the file goes to the
// spooler whole (Spool.h), and Abort closes it, which removes it.
struct TPrinter::Job {
    QString printer;  // the queue
    QFile file;       // the PDF
    std::unique_ptr<QPdfWriter> device;
    QPainter painter;
    std::function<void(const QString&)> beforeDrawing;  // the seam's, as the job began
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
    BeforeDrawing(text);
    Record(x, y, text);
}

void TPrinterCanvas::TabbedTextOut(int x, int y, const QString& text, int tabStop) {
    if (!text.contains(u'\t')) {
        TextOut(x, y, text);
        return;
    }
    BeforeDrawing(text);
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

void TPrinterCanvas::BeforeDrawing(const QString& text) {
    const auto& seam = printer_.OpenJob().beforeDrawing;
    if (seam) {
        seam(text);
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

TPrinter::TPrinter(std::shared_ptr<SpoolSink> sink) : TPrinter(std::move(sink), Timing()) {}

TPrinter::TPrinter(std::shared_ptr<SpoolSink> sink, Timing timing)
    : sink_(std::move(sink)), timing_(timing), canvas_(*this) {}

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

QString TPrinter::NoAnswerText() const {
    return QCoreApplication::translate("platform::TPrinter",
                                       "The print spooler did not answer within %1 s")
        .arg(QString::number(timing_.spoolerCallMs / 1000.0));
}

const QString& TPrinter::ChoosePrinter(const Abandon& abandon) {
    SpoolSink::Known known = sink_->Remembered();
    if (!known.chosen) {
        SpoolerPrinters printers;
        QString error;
        switch (sink_->Printers({timing_.spoolerCallMs}, abandon, printers, error)) {
            case SpoolOutcome::Done:
                break;
            case SpoolOutcome::Failed:
                throw Exception(QCoreApplication::translate("platform::TPrinter",
                                                            "The print spooler did not answer: %1")
                                    .arg(error));
            case SpoolOutcome::NoAnswer:
                throw Exception(NoAnswerText());
            case SpoolOutcome::Abandoned:
                throw EAbort();
        }
        // The list of the first answer counts; the default is the latest.
        if (!known.installed) {
            known.installed = printers.installed;
            sink_->Remember(known);
        }
        const QString& name = printers.defaultName;
        if (name.isEmpty() || !known.installed->contains(name)) {
            throw Exception(QString::fromLatin1(kNoDefault));
        }
        known.chosen = name;
        sink_->Remember(known);
    }
    chosen_ = *known.chosen;
    return chosen_;
}

void TPrinter::BeginDoc(const Abandon& abandon) {
    if (Printing()) {
        throw Exception(QString::fromLatin1(kInProgress));
    }
    const QString name = ChoosePrinter(abandon);

    // The printer's own page: its size and margins, where the spooler knows
    // them. A printer that has gone away is not valid.
    SpoolerPaper paper;
    switch (sink_->Paper(name, {timing_.spoolerCallMs}, abandon, paper)) {
        case SpoolOutcome::Done:
            break;
        case SpoolOutcome::Failed:
            throw Exception(QString::fromLatin1(kNotValid));
        case SpoolOutcome::NoAnswer:
            throw Exception(NoAnswerText());
        case SpoolOutcome::Abandoned:
            throw EAbort();
    }
    if (!paper.printerFound) {
        throw Exception(QString::fromLatin1(kNotValid));
    }
    const QPageLayout page = PageOf(paper);

    auto job = std::make_unique<Job>();
    job->printer = name;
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
    device.setResolution(kResolution);
    device.setPageLayout(page);
    device.setTitle(title_);
    if (!job->painter.begin(&device)) {
        throw Exception(QString::fromLatin1(kNotValid));
    }
    if (const auto* seam = beforeDrawing.Get()) {
        job->beforeDrawing = *seam;
    }
    job_ = std::move(job);
}

void TPrinter::NewPage() {
    (void)OpenJob().device->newPage();
}

void TPrinter::EndDoc(const Abandon& abandon) {
    OpenJob();
    const std::unique_ptr<Job> job = std::move(job_);
    // The PDF is complete once the painter has ended and every byte of it is
    // in the file; what cannot be written whole (a full disk) goes nowhere.
    const bool ended = job->painter.end();
    if (!job->file.flush() || job->file.error() != QFileDevice::NoError || !ended) {
        // A write cut short (the disk filled up part-way) leaves no reason;
        // the next one, which finds no room at all, gives it.
        (void)job->file.flush();
        const QString why = job->file.error() != QFileDevice::NoError ? job->file.errorString()
                                                                      : SystemErrorText(EIO);
        throw Exception(
            QCoreApplication::translate("platform::TPrinter", "Cannot write the printout: %1")
                .arg(why));
    }
    QString error;
    switch (sink_->Take(job->printer, title_, job->file.handle(), {timing_.spoolerCallMs}, abandon,
                        error)) {
        case SpoolOutcome::Done:
        case SpoolOutcome::Abandoned:
            return;
        case SpoolOutcome::NoAnswer:
            error = NoAnswerText();
            break;
        case SpoolOutcome::Failed:
            break;
    }
    throw Exception(
        QCoreApplication::translate("platform::TPrinter", "Cannot send the printout to %1: %2")
            .arg(job->printer, error));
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

}  // namespace platform
