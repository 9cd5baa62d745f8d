/*
 * Checks the table that gives a byte value its font, glyph index and whole-pixel advance. The
 * first test asserts fixed properties at 13 pixels, such as the family found for Arial. The second
 * works out the expected values separately through QTextLayout and compares them at three sizes.
 * Both register the fonts before building a table and treat the tab apart, since it has no glyph.
 */
#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QTextLayout>
#include <cmath>

#include "console/view/ConsoleGlyphs.h"
#include "platform/gui/Fonts.h"

namespace {

TEST(ConsoleGlyphs, ArialResolvesAndEveryByteHasAGlyph) {
    platform::RegisterFonts();
    const ConsoleGlyphs glyphs(platform::PixelFont(QStringLiteral("Arial"), 13));
    const ConsoleGlyphs::Glyph& a = glyphs.GlyphOf('A');
    ASSERT_GE(a.font, 0);
    // A request for Arial has to end in Liberation Sans; lowering the case keeps the comparison to
    // the letters of the name.
    EXPECT_EQ(glyphs.RawFont(a.font).familyName().toLower(), QStringLiteral("liberation sans"));
    EXPECT_EQ(glyphs.RawFont(a.font).pixelSize(), 13);
    for (int b = 0; b < 256; ++b) {
        if (b == '\t') {
            EXPECT_EQ(glyphs.GlyphOf(b).font, -1);
            continue;
        }
        const ConsoleGlyphs::Glyph& g = glyphs.GlyphOf(static_cast<unsigned char>(b));
        // Fatal, because a negative font marks a byte without a glyph and the checks after it
        // would mean nothing.
        ASSERT_GE(g.font, 0) << "byte " << b;
        EXPECT_NE(g.index, 0u) << "byte " << b << " has no glyph in any font";
        EXPECT_GE(glyphs.Advances().advance[std::size_t(b)], 1) << "byte " << b;
    }
    // Fails if a fixed-width font was picked, where both letters would be equally wide.
    EXPECT_LT(glyphs.Advances().advance['i'], glyphs.Advances().advance['W']);
    EXPECT_GT(glyphs.Advances().tabStop, 8 * glyphs.Advances().advance['i']);
}

// Every byte's font, glyph and advance are those a text layout of its
// character alone gives: the console font's own where it has the
// character, the fallback's where it does not. At the console's size, and
// at the ones a screen of another scale asks for.
TEST(ConsoleGlyphs, EachByteAsATextLayoutOfItsCharacterShowsIt) {
    platform::RegisterFonts();
    for (int pixels : {13, 20, 26}) {
        QFont font = platform::PixelFont(QStringLiteral("Arial"), pixels);
        const ConsoleGlyphs glyphs(font);
        font.setKerning(false);
        for (int b = 0; b < 256; ++b) {
            if (b == '\t') {
                continue;
            }
            QTextLayout layout(QString(QChar(ShownChar(static_cast<unsigned char>(b)))), font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            ASSERT_FALSE(runs.isEmpty()) << "byte " << b;
            // Index 0 is the missing glyph, and value(0) also gives 0 for an empty run.
            const quint32 index = runs.front().glyphIndexes().value(0);
            const QRawFont raw = runs.front().rawFont();
            const ConsoleGlyphs::Glyph& g = glyphs.GlyphOf(static_cast<unsigned char>(b));
            ASSERT_GE(g.font, 0) << "byte " << b;
            EXPECT_EQ(glyphs.RawFont(g.font).familyName(), raw.familyName()) << "byte " << b;
            EXPECT_EQ(glyphs.RawFont(g.font).pixelSize(), raw.pixelSize()) << "byte " << b;
            EXPECT_EQ(g.index, index) << "byte " << b << " at " << pixels << " px";
            // Rounded to whole pixels and at least 1: 7.4 gives 7, and a zero-width glyph gives 1.
            const int advance =
                std::max(1, int(std::lround(raw.advancesForGlyphIndexes({index}).value(0).x())));
            EXPECT_EQ(glyphs.Advances().advance[std::size_t(b)], advance)
                << "byte " << b << " at " << pixels << " px";
        }
    }
}

}  // namespace
