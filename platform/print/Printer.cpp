#include "platform/print/Printer.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/gui/Fonts.h"
#include "platform/system/Exception.h"

namespace platform {

namespace {

const char* const kNoDefault = "There is no default printer currently selected";
const char* const kNotValid = "Printer selected is not valid";
const char* const kNotPrinting = "Printer is not currently printing";
const char* const kInProgress = "Printing in progress";

// PrintDrawingFailure's state; printing runs on the UI thread only.
struct DrawingFailure {
    bool armed = false;
    int succeeding = 0;
    QString message;
} drawingFailure;

}  // namespace

PrintDrawingFailure::PrintDrawingFailure(int succeeding, const QString& message) {
    drawingFailure = {true, succeeding, message};
}

PrintDrawingFailure::~PrintDrawingFailure() {
    drawingFailure = {};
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
// spools what was drawn. So a job's texts are kept here and reach the device
// only when the job ends.
struct TPrinter::Job {
    struct Text {
        QPoint baseline;
        QFont font;
        QString text;
    };

    std::unique_ptr<QPrinter> device;
    std::vector<std::vector<Text>> pages;
    // The ascent of the font last drawn with, on the device.
    QFont measured;
    int ascent = -1;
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
    if (drawingFailure.armed && drawingFailure.succeeding-- <= 0) {
        throw Exception(drawingFailure.message);
    }
}

void TPrinterCanvas::Record(int x, int y, const QString& text) {
    TPrinter::Job& job = printer_.OpenJob();
    if (job.ascent < 0 || job.measured != font_) {
        job.measured = font_;
        job.ascent = QFontMetrics(font_, job.device.get()).ascent();
    }
    job.pages.back().push_back({QPoint(x, y + job.ascent), font_, text});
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

    auto job = std::make_unique<Job>();
    job->device = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrinter& device = *job->device;
    device.setPrinterName(name);
    // A printer that has gone away makes the toolkit switch silently to
    // another printer or to a PDF file without a name; neither is the device
    // asked for.
    if (device.outputFormat() != QPrinter::NativeFormat || device.printerName() != name ||
        !device.isValid()) {
        throw Exception(QString::fromLatin1(kNotValid));
    }
    device.setDocName(title_);
    device.setFullPage(false);
    job->pages.emplace_back();
    job_ = std::move(job);
}

void TPrinter::NewPage() {
    OpenJob().pages.emplace_back();
}

void TPrinter::EndDoc() {
    OpenJob();
    const std::unique_ptr<Job> job = std::move(job_);
    // Painting starts the spooler's job and ending it hands the job over;
    // failures of either are not reported.
    QPainter painter;
    if (!painter.begin(job->device.get())) {
        return;
    }
    for (std::size_t page = 0; page < job->pages.size(); ++page) {
        if (page > 0) {
            (void)job->device->newPage();
        }
        for (const Job::Text& text : job->pages[page]) {
            if (painter.font() != text.font) {
                painter.setFont(text.font);
            }
            painter.drawText(text.baseline, text.text);
        }
    }
    (void)painter.end();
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
