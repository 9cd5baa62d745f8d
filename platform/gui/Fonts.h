#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace platform {

// Makes the fonts the windows ask for by name available: loads the bitmap
// "MS Sans Serif" where Debian's fonts-wine ships it, and maps "Arial" to the
// metric-compatible "Liberation Sans". Safe to call more than once.
void RegisterFonts();

// A font of the given family and character height in pixels (the height of
// the character cell, as the windows' form data gives it), kerning off.
QFont PixelFont(const QString& family, int pixelHeight);

// The font to draw a designed font with on a screen of the given pixel
// ratio. "MS Sans Serif" from fonts-wine is a bitmap face with one strike,
// 13 device pixels high, which it draws at whatever size is asked for; on a
// scaled screen (1.25, 1.5, 2) its glyphs would stay that small while the
// windows grow. There, and only there, an outline face stands in at the same
// design size: Liberation Sans at 11 pixels, whose advances are within 4 %
// of the bitmap face's (DejaVu Sans at 11 pixels is 15 % wider, Liberation
// Sans at 10 pixels 6 % narrower). Other fonts are returned as they are.
QFont FontForScale(const QFont& designed, qreal devicePixelRatio);

// Keeps the widget's font fitted to the screen it is on: FontForScale of
// designed, set now and again whenever the widget is shown or moves to a
// screen of another pixel ratio. Its children without a font of their own
// follow it.
void FitFontToScreen(QWidget* widget, const QFont& designed);

}  // namespace platform
