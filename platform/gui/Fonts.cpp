#include "platform/gui/Fonts.h"

#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QWidget>

namespace platform {

namespace {

const QString kBitmapFace = QStringLiteral("MS Sans Serif");
const QString kStandIn = QStringLiteral("Liberation Sans");
constexpr int kStandInPixels = 11;

// Sets its widget's font for the pixel ratio of the screen it is on.
class ScreenFontFitter : public QObject {
public:
    ScreenFontFitter(QWidget* widget, const QFont& designed)
        : QObject(widget), widget_(widget), designed_(designed) {
        widget->installEventFilter(this);
        Fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ &&
            (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal)) {
            Fit();
        }
        // The filter only observes; returning false lets the widget handle the event as usual.
        return false;
    }

private:
    void Fit() {
        const QFont font = FontForScale(designed_, widget_->devicePixelRatioF());
        // Skipping an equal font avoids needless font changes. Without WA_SetFont the equal font
        // is merely inherited, so it is still set once to make it the widget's own.
        if (font != widget_->font() || !widget_->testAttribute(Qt::WA_SetFont)) {
            widget_->setFont(font);
        }
    }

    QWidget* widget_;
    QFont designed_;
};

}  // namespace

void RegisterFonts() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    const QString msSans = QStringLiteral("/usr/share/wine/fonts/ms_sans_serif.ttf");
    if (QFile::exists(msSans)) {
        QFontDatabase::addApplicationFont(msSans);
    }
    if (!QFontDatabase::families().contains(kBitmapFace)) {
        QFont::insertSubstitutions(kBitmapFace, {kStandIn, QStringLiteral("DejaVu Sans")});
    }
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
}

QFont PixelFont(const QString& family, int pixelHeight) {
    QFont font(family);
    font.setPixelSize(pixelHeight);
    font.setKerning(false);
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

QFont FontForScale(const QFont& designed, qreal devicePixelRatio) {
    if (designed.family() != kBitmapFace || devicePixelRatio == 1.0) {
        return designed;
    }
    // Copying keeps the designed weight, slant and kerning setting; only family and size change.
    QFont standIn = designed;
    standIn.setFamily(kStandIn);
    standIn.setPixelSize(kStandInPixels);
    return standIn;
}

void FitFontToScreen(QWidget* widget, const QFont& designed) {
    // One fitter a widget: a later call replaces the designed font.
    const QObjectList children = widget->children();  // a copy: deleting changes the list
    for (QObject* child : children) {
        if (auto* fitter = dynamic_cast<ScreenFontFitter*>(child)) {
            // Deletion also removes the event filter, so the old designed font cannot be applied
            // again.
            delete fitter;
        }
    }
    new ScreenFontFitter(widget, designed);
}

}  // namespace platform
