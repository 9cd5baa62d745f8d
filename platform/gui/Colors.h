#pragma once

#include <QColor>
#include <cstdint>

namespace platform {

// A colour as the windows' form data gives it, 32 bits. A non-negative value
// holds red in bits 0-7, green in bits 8-15 and blue in bits 16-23 (the top
// byte is a tag that drawing ignores). A negative value (top bit set) names a
// system colour by the index in its low byte; ColorToRGB resolves it.
using TColor = std::int32_t;

constexpr TColor MakeColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return TColor(red) | (TColor(green) << 8) | (TColor(blue) << 16);
}

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBlue = 0xFF0000;
// "No colour": not negative, so the lookup passes it through unchanged, and
// with its top byte dropped it reads as white.
constexpr TColor clNone = 0x1FFFFFFF;

// System colour indices (the low byte of a system TColor): the ones the
// program's controls draw with.
enum SystemColorIndex : std::uint8_t {
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_BTNHIGHLIGHT = 20,
};

constexpr TColor SystemColor(SystemColorIndex index) {
    return TColor(0x80000000u | index);
}

constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
constexpr TColor clBtnShadow = SystemColor(COLOR_BTNSHADOW);
constexpr TColor clBtnHighlight = SystemColor(COLOR_BTNHIGHLIGHT);

// The red, green and blue of a system colour index in the running system's
// colour scheme: the application palette (QGuiApplication::palette(), active
// group). Button face is QPalette::Button, button highlight QPalette::Light,
// button shadow QPalette::Dark (the role Qt's own 3-D frames use for their
// shadow side). Other indices give black. Tests fix the scheme with
// QApplication::setPalette.
TColor GetSysColor(int index);

// A system colour (negative value) resolved through GetSysColor; any other
// value, clNone included, unchanged.
TColor ColorToRGB(TColor color);

// The colour drawing uses: resolved, the top byte dropped.
QColor ToQColor(TColor color);

// The inverse for an opaque QColor: a plain RGB TColor.
TColor FromQColor(const QColor& color);

}  // namespace platform
