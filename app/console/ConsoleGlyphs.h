#pragma once

#include <QByteArrayView>
#include <QFont>
#include <QRawFont>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <vector>

#include "app/console/WordWrap.h"

// How the console shows each byte value. Display only: the text keeps the
// bytes as they came.
//   * bytes are characters of the Windows-1250 code page;
//   * CR and LF (when not a pair) and the other control bytes below 0x20
//     except TAB are shown as their Unicode control pictures (U+2400 + byte),
//     DEL as U+2421;
//   * the five bytes the code page leaves undefined as U+FFFD;
//   * TAB is blank and moves to the next tab stop.
char16_t ShownChar(unsigned char byte);

// The characters the console shows for bytes, one for each (TAB stays TAB).
QString ShownText(QByteArrayView bytes);

// The distance between tab stops for a font whose letters advance by
// advance(letter) whole pixels: eight average character widths, the average
// taken over the letters A-Z and a-z.
template <class Advance>
int TabStopFor(Advance&& advance) {
    int letters = 0;
    for (char c = 'A'; c <= 'Z'; ++c) {
        letters += advance(c) + advance(static_cast<char>(c + 'a' - 'A'));
    }
    const int average = std::max(1, (letters / 26 + 1) / 2);
    return 8 * average;
}

// The console font resolved once into a glyph and a whole-pixel advance for
// each byte value, kerning off. A character the font lacks comes from the
// font the system falls back to for it (control pictures usually do). Tab
// stops are TabStopFor the font's advances.
class ConsoleGlyphs {
public:
    struct Glyph {
        int font = -1;  // index into the raw fonts; -1 draws nothing (TAB)
        quint32 index = 0;
    };

    explicit ConsoleGlyphs(const QFont& font);

    const AdvanceTable& Advances() const { return table_; }
    const Glyph& GlyphOf(unsigned char byte) const { return glyphs_[byte]; }
    const QRawFont& RawFont(int i) const { return fonts_[static_cast<std::size_t>(i)]; }
    int Ascent() const { return ascent_; }
    int LineHeight() const { return lineHeight_; }

private:
    AdvanceTable table_;
    std::array<Glyph, 256> glyphs_{};
    std::vector<QRawFont> fonts_;
    int ascent_ = 0;
    int lineHeight_ = 1;
};
