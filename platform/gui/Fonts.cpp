#include "platform/gui/Fonts.h"

#include <QFile>
#include <QFontDatabase>

namespace platform {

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
    if (!QFontDatabase::families().contains(QStringLiteral("MS Sans Serif"))) {
        QFont::insertSubstitutions(
            QStringLiteral("MS Sans Serif"),
            {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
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

}  // namespace platform
