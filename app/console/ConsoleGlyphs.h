#pragma once

#include <QFont>
#include <QRawFont>
#include <QtGlobal>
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

// The console font resolved once into a glyph and a whole-pixel advance for
// each byte value, kerning off. A character the font lacks comes from the
// font the system falls back to for it (control pictures usually do). Tab
// stops are eight average character widths apart, the average taken over
// the letters A-Z and a-z.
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
