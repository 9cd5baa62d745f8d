#include "platform/print/Printer.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/gui/Fonts.h"
#include "platform/system/Exception.h"

namespace platform {

namespace {

const char* const kNoDefault = "There is no default printer currently selected";
const char* const kNotValid = "Printer selected is not valid";
const char* const kNotPrinting = "Printer is not currently printing";
const char* const kInProgress = "Printing in progress";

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

int TPrinterCanvas::TextHeight(const QString& text) const {
    (void)text;  // the line height does not depend on the characters
    QPainter& painter = printer_.Painter();
    return QFontMetrics(font_, painter.device()).height();
}

void TPrinterCanvas::TextOut(int x, int y, const QString& text) {
    QPainter& painter = printer_.Painter();
    if (painter.font() != font_) {
        painter.setFont(font_);
    }
    painter.drawText(x, y + QFontMetrics(font_, painter.device()).ascent(), text);
}

TPrinter::TPrinter() : canvas_(*this) {}

TPrinter::~TPrinter() {
    if (Printing()) {
        EndDoc();
    }
}

bool TPrinter::Printing() const {
    return painter_ != nullptr;
}

QPainter& TPrinter::Painter() const {
    if (!painter_) {
        throw Exception(QString::fromLatin1(kNotPrinting));
    }
    return *painter_;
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

    auto device = std::make_unique<QPrinter>(QPrinter::HighResolution);
    device->setPrinterName(name);
    // A printer that has gone away makes the toolkit switch silently to
    // another printer or to a PDF file without a name; neither is the device
    // asked for.
    if (device->outputFormat() != QPrinter::NativeFormat || device->printerName() != name ||
        !device->isValid()) {
        throw Exception(QString::fromLatin1(kNotValid));
    }
    device->setDocName(title_);
    device->setFullPage(false);

    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(device.get())) {
        throw Exception(QString::fromLatin1(kNotValid));
    }
    painter->setFont(canvas_.Font());
    device_ = std::move(device);
    painter_ = std::move(painter);
}

void TPrinter::NewPage() {
    Painter();
    (void)device_->newPage();
}

void TPrinter::EndDoc() {
    QPainter& painter = Painter();
    // Ending the painter spools the job; a failure there is not reported.
    (void)painter.end();
    painter_.reset();
    device_.reset();
}

int TPrinter::PageHeight() const {
    Painter();
    return device_->height();
}

int TPrinter::Resolution() const {
    Painter();
    return device_->logicalDpiY();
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
