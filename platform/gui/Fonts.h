#pragma once

#include <QFont>
#include <QString>

namespace platform {

// Makes the fonts the windows ask for by name available: loads the bitmap
// "MS Sans Serif" where Debian's fonts-wine ships it, and maps "Arial" to the
// metric-compatible "Liberation Sans". Safe to call more than once.
void RegisterFonts();

// A font of the given family and character height in pixels (the height of
// the character cell, as the windows' form data gives it), kerning off.
QFont PixelFont(const QString& family, int pixelHeight);

}  // namespace platform
