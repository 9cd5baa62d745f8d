// The drawing surface: colours and the system scheme, the rectangle's exact
// coverage, regions and clipping, and text drawn as DrawTextEx draws it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <functional>

#include "platform/gui/Canvas.h"
#include "platform/gui/Fonts.h"

namespace {

using namespace platform;

// The alpha byte is 0xFF because pixel() on an RGB32 image returns it so; an untouched pixel can
// then be compared with this value directly.
constexpr QRgb kBack = 0xFF102030;  // what the image holds before drawing
// Pen and fill differ from each other and from the background, so each pixel tells what painted
// it. Neither is 0, which RectCase uses for an untouched pixel.
constexpr TColor kPen = MakeColor(200, 0, 0);
constexpr TColor kFill = MakeColor(0, 150, 0);

// Gives the opaque form that QImage::pixel returns, so that the two can be compared without a
// mask.
QRgb Rgb(TColor c) {
    return ToQColor(c).rgb();
}

// Draws on a fresh 20 x 12 (or given size) image through a canvas.
QImage Draw(const std::function<void(TCanvas&)>& draw, QSize size = {20, 12}) {
    QImage image(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels; the fill gives untouched places a known colour.
    image.fill(kBack);
    QPainter painter(&image);
    TCanvas canvas(painter);
    draw(canvas);
    // Painting must be over before the image is handed out, since a QImage should not be copied or
    // returned while a painter is active on it.
    painter.end();
    return image;
}

// How many pixels differ between two images of one size.
int Differing(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // The top byte is masked off, so that colours alone count. The loops run over the
            // first image's size, and the second must cover it.
            n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF) ? 1 : 0;
        }
    }
    return n;
}

// Gives the three palette roles behind clBtnFace, clBtnHighlight and clBtnShadow distinct known
// colours, so that a mix-up of roles shows. The palette is shared by the whole application, so the
// old one is saved before the change and put back by the destructor, also after a failed
// assertion.
class Scheme : public ::testing::Test {
protected:
    Scheme() : saved_(QApplication::palette()) {
        QPalette p = saved_;
        p.setColor(QPalette::Button, QColor(212, 208, 200));
        p.setColor(QPalette::Light, QColor(255, 255, 224));
        p.setColor(QPalette::Dark, QColor(128, 112, 96));
        QApplication::setPalette(p);
    }
    ~Scheme() override { QApplication::setPalette(saved_); }

private:
    QPalette saved_;
};

// The top bit marks a system colour, which makes the value negative; 0x7F123456 lacks it and
// passes through unchanged although its top byte is not zero. For a system colour the low byte
// alone is looked up: 0x8000FF0F gives the button face in spite of the FF above it. Indexes
// without a palette role here come out black.
TEST_F(Scheme, ColorToRgbResolvesOnlySystemColours) {
    const struct {
        TColor color;
        TColor rgb;
    } cases[] = {
        {MakeColor(1, 2, 3), MakeColor(1, 2, 3)},
        {clBlue, MakeColor(0, 0, 255)},
        {clNone, clNone},  // not negative: passed through
        {0x7F123456, 0x7F123456},
        {clBtnFace, MakeColor(212, 208, 200)},
        {clBtnHighlight, MakeColor(255, 255, 224)},
        {clBtnShadow, MakeColor(128, 112, 96)},
        {TColor(0x80000008), clBlack},                   // a system colour the controls do not use
        {TColor(0x8000FF0F), MakeColor(212, 208, 200)},  // only the low byte names it
        {TColor(0x800000FF), clBlack},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColorToRGB(c.color), c.rgb) << std::hex << c.color;
    }
    EXPECT_EQ(ToQColor(clNone), QColor(255, 255, 255)) << "the top byte is dropped";
    EXPECT_EQ(ToQColor(clBtnShadow), QColor(128, 112, 96));
}

// One rectangle with its pens and the expected picture, given as a function of the pixel.
struct RectCase {
    const char* name;
    // Draws the outline in the fill colour, so that the whole rectangle comes out in one colour.
    bool samePen;
    bool clearFill;
    // The second corner is exclusive: (2, 3) to (7, 6) covers columns 2 to 6 and rows 3 to 5, 15
    // pixels.
    int x1, y1, x2, y2;
    // Expected colour at (x, y), or 0 for untouched.
    TColor (*at)(int x, int y);
};

// Prints the case by name instead of the bytes of its pointers.
void PrintTo(const RectCase& c, std::ostream* os) {
    *os << c.name;
}

class RectangleCoverage : public ::testing::TestWithParam<RectCase> {};

TEST_P(RectangleCoverage, CoversExactlyTheGivenPixels) {
    const RectCase& c = GetParam();
    const QImage image = Draw([&](TCanvas& canvas) {
        canvas.SetPenColor(c.samePen ? kFill : kPen);
        canvas.SetBrushColor(kFill);
        // Clearing comes after the colour is set, because setting a colour makes the brush solid
        // again.
        if (c.clearFill) {
            canvas.SetBrushClear();
        }
        canvas.Rectangle(c.x1, c.y1, c.x2, c.y2);
    });
    // The whole image is compared, so a stray pixel outside the rectangle fails just as a gap
    // inside it does.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const TColor want = c.at(x, y);
            EXPECT_EQ(image.pixel(x, y), want == 0 ? kBack : Rgb(want)) << x << "," << y;
        }
    }
}

// Besides plain rectangles, the table holds the edges: reversed corners cover the same pixels as
// ordered ones, a rectangle one pixel wide has no room for fill, equal x values draw nothing, and
// one that starts at -3 is cut at the image's border.
INSTANTIATE_TEST_SUITE_P(
    Table, RectangleCoverage,
    ::testing::Values(
        RectCase{"one_colour", true, false, 2, 3, 7, 6,
                 [](int x, int y) { return x >= 2 && x < 7 && y >= 3 && y < 6 ? kFill : 0; }},
        RectCase{"outline_in_pen", false, false, 2, 3, 7, 8,
                 [](int x, int y) {
                     if (x < 2 || x >= 7 || y < 3 || y >= 8) {
                         return TColor(0);
                     }
                     // The outline lies inside the rectangle, on columns 2 and 6 and rows 3 and 7.
                     // That leaves 3 x 3 pixels of fill within the 5 x 5.
                     return x == 2 || x == 6 || y == 3 || y == 7 ? kPen : kFill;
                 }},
        RectCase{"clear_fill_outline_only", false, true, 2, 3, 7, 8,
                 [](int x, int y) {
                     if (x < 2 || x >= 7 || y < 3 || y >= 8) {
                         return TColor(0);
                     }
                     // The same outline, but a clear brush leaves the inner 3 x 3 pixels as they
                     // were.
                     return x == 2 || x == 6 || y == 3 || y == 7 ? kPen : TColor(0);
                 }},
        RectCase{"reversed_corners", true, false, 7, 6, 2, 3,
                 [](int x, int y) { return x >= 2 && x < 7 && y >= 3 && y < 6 ? kFill : 0; }},
        RectCase{"one_column_is_all_outline", false, false, 4, 1, 5, 5,
                 [](int x, int y) { return x == 4 && y >= 1 && y < 5 ? kPen : 0; }},
        RectCase{"no_width", true, false, 4, 1, 4, 5, [](int, int) { return TColor(0); }},
        RectCase{"partly_outside", true, false, -3, -3, 2, 2,
                 [](int x, int y) { return x < 2 && y < 2 ? kFill : 0; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Regions, UnionKindsAndFreeing) {
    TRegion a = CreateRectRgn(0, 0, 4, 4);
    TRegion b = CreateRectRgn(10, 0, 12, 4);
    // The destination exists before the first union and is used again for the later ones; each
    // successful call replaces what it held.
    TRegion dest = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(dest, a, b, RGN_OR), COMPLEXREGION);
    EXPECT_EQ(dest.Area(), QRegion(0, 0, 4, 4).united(QRegion(10, 0, 2, 4)));

    // Right edges are exclusive, so a region ending at 4 and one starting at 4 join without a gap
    // or overlap into one rectangle, 10 x 4, and the kind is simple.
    TRegion touching = CreateRectRgn(4, 0, 10, 4);
    EXPECT_EQ(CombineRgn(dest, a, touching, RGN_OR), SIMPLEREGION);

    TRegion none1 = CreateRectRgn(5, 0, 3, 4);  // reversed: swapped, not empty
    EXPECT_EQ(none1.Area(), QRegion(3, 0, 2, 4));
    TRegion empty1 = CreateRectRgn(5, 0, 5, 4);
    TRegion empty2 = CreateRectRgn(0, 7, 9, 7);
    // Two empty regions give the null kind, and the destination loses the rectangle left by the
    // union before.
    EXPECT_EQ(CombineRgn(dest, empty1, empty2, RGN_OR), NULLREGION);
    EXPECT_TRUE(dest.Area().isEmpty());

    EXPECT_EQ(CombineRgn(dest, a, b, 1), ERROR) << "only the union is provided";
    // Deleting makes the caller's variable invalid. The later calls depend on that: a second
    // delete reports failure, and a union with the freed region is an error although the other two
    // regions are still valid.
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_FALSE(a.IsValid());
    EXPECT_FALSE(DeleteObject(a)) << "a freed region is no region";
    EXPECT_EQ(CombineRgn(dest, a, b, RGN_OR), ERROR);
}

TEST(Clipping, SelectRestrictsAndNoRegionLifts) {
    // Pen and brush share a colour and the rectangle covers the whole image, so a pixel left in
    // the background colour can only be the work of the clip.
    auto fillAll = [](TCanvas& canvas) {
        canvas.SetPenColor(kFill);
        canvas.SetBrushColor(kFill);
        canvas.Rectangle(0, 0, 20, 12);
    };
    // Columns 3 to 9 lie between the two parts and must stay untouched; a clip reduced to its
    // bounding rectangle would fill them.
    auto inUnion = [](int x, int y) { return (x < 3 || (x >= 10 && x < 14)) && y >= 2 && y < 5; };

    const QImage clipped = Draw([&](TCanvas& canvas) {
        TRegion a = CreateRectRgn(0, 2, 3, 5);
        TRegion b = CreateRectRgn(10, 2, 14, 5);
        TRegion s = CreateRectRgn(0, 0, 20, 12);
        CombineRgn(s, a, b, RGN_OR);
        // Selecting reports the kind of the new clip, complex here because the two parts do not
        // touch.
        EXPECT_EQ(canvas.SelectClipRgn(&s), COMPLEXREGION);
        DeleteObject(a);
        DeleteObject(b);
        DeleteObject(s);  // the selected clip is a copy
        fillAll(canvas);
    });
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 20; ++x) {
            EXPECT_EQ(clipped.pixel(x, y), inUnion(x, y) ? Rgb(kFill) : kBack) << x << "," << y;
        }
    }

    const QImage lifted = Draw([&](TCanvas& canvas) {
        TRegion a = CreateRectRgn(0, 2, 3, 5);
        canvas.SelectClipRgn(&a);
        // A null pointer means no clip at all, so the result must equal the same drawing on a
        // canvas that had no clip.
        canvas.SelectClipRgn(nullptr);
        fillAll(canvas);
    });
    EXPECT_EQ(Differing(lifted, Draw(fillAll)), 0);

    const QImage none = Draw([&](TCanvas& canvas) {
        // Equal x values make a valid region with no area. Unlike a null pointer it shuts out all
        // drawing, so the two must not be treated alike.
        TRegion empty = CreateRectRgn(3, 0, 3, 12);
        EXPECT_EQ(canvas.SelectClipRgn(&empty), NULLREGION);
        fillAll(canvas);
    });
    EXPECT_EQ(Differing(none, Draw([](TCanvas&) {})), 0) << "an empty clip lets nothing through";

    const QImage invalid = Draw([&](TCanvas& canvas) {
        TRegion a = CreateRectRgn(0, 2, 3, 5);
        canvas.SelectClipRgn(&a);
        TRegion freed = CreateRectRgn(0, 0, 20, 12);
        DeleteObject(freed);
        // A freed region is refused, and the clip selected before it stays in force instead of
        // being lifted.
        EXPECT_EQ(canvas.SelectClipRgn(&freed), ERROR);
        fillAll(canvas);
    });
    // Row 3 lies within the first clip's rows 2 to 4, so its columns 0 to 2 are painted and the
    // rest are not.
    for (int x = 0; x < 20; ++x) {
        EXPECT_EQ(invalid.pixel(x, 3), x < 3 ? Rgb(kFill) : kBack) << "the clip stays " << x;
    }
}

// Text against plain QPainter text in the same font.
class Text : public ::testing::Test {
protected:
    // Registration comes before the font is made, so that the face is at hand when the tests
    // measure and draw with it.
    void SetUp() override {
        RegisterFonts();
        font = PixelFont(QStringLiteral("MS Sans Serif"), 13);
    }
    // The picture a test expects: the text with its line's top at the given height.
    QImage Reference(const QString& text, int x, int top, TColor color,
                     QSize size = {120, 30}) const {
        QImage image(size, QImage::Format_RGB32);
        image.fill(kBack);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(ToQColor(color));
        // QPainter places text by its baseline, so the ascent is added to turn the line's top into
        // the baseline.
        painter.drawText(QPoint(x, top + QFontMetrics(font).ascent()), text);
        return image;
    }
    // Draws through the canvas with a clear brush, on an image of the size Reference uses by
    // default. The rectangle is passed by value, so what DrawTextEx writes to it does not reach
    // the caller.
    QImage DrawText(const QString& text, TRect rect, unsigned format,
                    const std::function<void(TCanvas&)>& setUp = {}) const {
        return Draw(
            [&](TCanvas& canvas) {
                canvas.SetFont(font, kPen);
                canvas.SetBrushClear();
                // Runs after the defaults, so that a test can override them, such as the clear
                // brush.
                if (setUp) {
                    setUp(canvas);
                }
                canvas.DrawTextEx(text, rect, format);
            },
            {120, 30});
    }
    // The advance width, which includes the space around the letters, not the width of the inked
    // pixels.
    int Width(const QString& text) const { return QFontMetrics(font).horizontalAdvance(text); }

    QFont font;
};

TEST_F(Text, DrawsLinesWhereTheyBelong) {
    const QString t = QStringLiteral("Kestrona");
    // The places below are worked out by hand for this width and the face's
    // 13-pixel line, in a rectangle from (5, 2) to (116, 28): 111 x 26, so
    // that centring leaves an odd number of pixels both ways (69 across, 13
    // down) and the half pixel goes to the right and below.
    ASSERT_EQ(Width(t), 42);
    // Each row gives the flags and the left and top at which plain text must give the same
    // picture.
    const struct {
        unsigned format;
        int x;
        int top;
    } cases[] = {
        {DT_SINGLELINE, 5, 2},
        {DT_SINGLELINE | DT_RIGHT, 74, 2},   // 116 - 42
        {DT_SINGLELINE | DT_CENTER, 39, 2},  // 5 + 34 of the 69 left over
        {DT_SINGLELINE | DT_VCENTER, 5, 8},  // 2 + 6 of the 13 left over
        {DT_SINGLELINE | DT_BOTTOM, 5, 15},  // 28 - 13
        {DT_SINGLELINE | DT_CENTER | DT_VCENTER, 39, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Differing(DrawText(t, {5, 2, 116, 28}, c.format), Reference(t, c.x, c.top, kPen)),
                  0)
            << std::hex << c.format;
    }
}

// CR and LF together make one break. Were they two, "trona" would start at 26 instead of 13.
TEST_F(Text, MultipleLinesStack) {
    const QImage image = DrawText(QStringLiteral("Kes\r\ntrona"), {0, 0, 120, 30}, DT_LEFT);
    // The second line is painted over the first one's reference, so that both stand in one
    // expected image.
    QImage expected = Reference(QStringLiteral("Kes"), 0, 0, kPen);
    QPainter painter(&expected);
    painter.setFont(font);
    painter.setPen(ToQColor(kPen));
    painter.drawText(QPoint(0, 13 + QFontMetrics(font).ascent()), QStringLiteral("trona"));
    painter.end();
    EXPECT_EQ(Differing(image, expected), 0);
}

TEST_F(Text, CalcRectDrawsNothing) {
    TRect rect{0, 0, 120, 30};
    const QImage image = Draw([&](TCanvas& canvas) {
        canvas.SetFont(font, kPen);
        // Measuring returns the text's height, one line of 13 pixels.
        EXPECT_EQ(canvas.DrawTextEx(QStringLiteral("Kestrona"), rect, DT_CALCRECT), 13);
    });
    // Left and top stay; right and bottom shrink from 120 and 30 to the edges of the text.
    EXPECT_EQ(rect, (TRect{0, 0, Width(QStringLiteral("Kestrona")), 13}));
    EXPECT_EQ(Differing(image, Draw([](TCanvas&) {})), 0);
}

TEST_F(Text, ClippedToItsRectangle) {
    const QString t = QStringLiteral("Kestrona");
    // The rectangle is 20 pixels wide and the text 42, so letters are cut in the middle: columns 0
    // to 19 must match the full text and the others stay background.
    const QImage image = DrawText(t, {0, 0, 20, 30}, DT_SINGLELINE);
    const QImage full = Reference(t, 0, 0, kPen);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 120; ++x) {
            EXPECT_EQ(image.pixel(x, y), x < 20 ? full.pixel(x, y) : kBack) << x << "," << y;
        }
    }
}

TEST_F(Text, SolidFillPaintsTheCellClearFillDoesNot) {
    const QString t = QStringLiteral("Kes");
    const int w = Width(t);
    const QImage opaque = DrawText(t, {4, 3, 120, 30}, DT_SINGLELINE,
                                   [](TCanvas& canvas) { canvas.SetBrushColor(kFill); });
    QImage expected(120, 30, QImage::Format_RGB32);
    expected.fill(kBack);
    QPainter painter(&expected);
    // The fill covers the text's cell, its width by one line of 13 pixels, and not the rest of the
    // rectangle. It is painted before the text, which it would otherwise hide.
    painter.fillRect(QRect(4, 3, w, 13), ToQColor(kFill));
    painter.setFont(font);
    painter.setPen(ToQColor(kPen));
    painter.drawText(QPoint(4, 3 + QFontMetrics(font).ascent()), t);
    painter.end();
    EXPECT_EQ(Differing(opaque, expected), 0);
    // Without the colour set, the same call must leave the background between the letters alone.
    EXPECT_EQ(Differing(DrawText(t, {4, 3, 120, 30}, DT_SINGLELINE), Reference(t, 4, 3, kPen)), 0);
}

TEST_F(Text, PrefixUnderlinesAndNoPrefixShowsTheMarker) {
    // "&&" draws one "&"; DT_NOPREFIX draws the text as it is.
    EXPECT_EQ(Differing(DrawText(QStringLiteral("R&&D"), {0, 0, 120, 30}, DT_SINGLELINE),
                        Reference(QStringLiteral("R&D"), 0, 0, kPen)),
              0);
    EXPECT_EQ(
        Differing(DrawText(QStringLiteral("R&D"), {0, 0, 120, 30}, DT_SINGLELINE | DT_NOPREFIX),
                  Reference(QStringLiteral("R&D"), 0, 0, kPen)),
        0);
    // "&D": "RD" with D underlined, below the text's baseline and only under D.
    const QImage marked = DrawText(QStringLiteral("R&D"), {0, 0, 120, 30}, DT_SINGLELINE);
    // The same letters without the mark, so each pixel that differs from it must belong to the
    // underline.
    const QImage plain = Reference(QStringLiteral("RD"), 0, 0, kPen);
    const int ascent = QFontMetrics(font).ascent();
    // Where R's advance ends and D begins; the underline must not reach further left.
    const int rEnd = Width(QStringLiteral("R"));
    // Counted because the checks in the loop would all pass if no underline were drawn.
    int underline = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 120; ++x) {
            if (marked.pixel(x, y) == plain.pixel(x, y)) {
                continue;
            }
            EXPECT_GE(y, ascent) << x << "," << y;
            EXPECT_GE(x, rEnd) << x << "," << y;
            EXPECT_EQ(marked.pixel(x, y), Rgb(kPen)) << x << "," << y;
            ++underline;
        }
    }
    EXPECT_GT(underline, 0);
}

// With right-to-left reading the line runs from the right, so a blank at the end of the text is
// shown at its left. The Latin word itself keeps its order of letters.
TEST_F(Text, RightToLeftReadingPutsTrailingBlankFirst) {
    const QString t = QStringLiteral("Kestrona ");
    EXPECT_EQ(Differing(DrawText(t, {0, 0, 120, 30}, DT_SINGLELINE | DT_RTLREADING),
                        Reference(QStringLiteral(" Kestrona"), 0, 0, kPen)),
              0);
}

TEST_F(Text, EndEllipsisShortensWhatIsDrawn) {
    const QString shortened = QStringLiteral("Kestrona...");
    // The rectangle is exactly as wide as the shortened text, which shows that an exact fit counts
    // as fitting; one more character before the dots would not.
    const QImage image = DrawText(QStringLiteral("Kestrona International"),
                                  {0, 0, Width(shortened), 30}, DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_EQ(Differing(image, Reference(shortened, 0, 0, kPen)), 0);
}

}  // namespace
