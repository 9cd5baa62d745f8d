/*
 * Resolves a colour value into red, green and blue. A system colour is looked up in the
 * application palette at every call, so a changed palette counts from the next lookup on; nothing
 * is cached.
 */
#include "platform/gui/Colors.h"

#include <QGuiApplication>
#include <QPalette>

namespace platform {

TColor GetSysColor(int index) {
    QPalette::ColorRole role;
    switch (index) {
        case COLOR_BTNFACE:
            role = QPalette::Button;
            break;
        case COLOR_BTNSHADOW:
            role = QPalette::Dark;
            break;
        case COLOR_BTNHIGHLIGHT:
            role = QPalette::Light;
            break;
        default:
            return clBlack;
    }
    return FromQColor(QGuiApplication::palette().color(QPalette::Active, role));
}

TColor ColorToRGB(TColor color) {
    if (color < 0) {
        return GetSysColor(color & 0xFF);
    }
    return color;
}

QColor ToQColor(TColor color) {
    const TColor rgb = ColorToRGB(color);
    // Red is the low byte: clBlue, 0xFF0000, unpacks to red 0, green 0, blue 255.
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color) {
    const QColor c = color.toRgb();
    return MakeColor(std::uint8_t(c.red()), std::uint8_t(c.green()), std::uint8_t(c.blue()));
}

}  // namespace platform
