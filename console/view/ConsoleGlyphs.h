#pragma once

#include <QFont>
#include <QRawFont>
#include <QtGlobal>
#include <array>
#include <vector>

#include "console/model/ShownText.h"
#include "console/model/WordWrap.h"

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
