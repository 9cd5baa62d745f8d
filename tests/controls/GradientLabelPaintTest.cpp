// What TGradientLabel paints, checked on pixels with a fixed colour scheme.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <limits>

#include "controls/GradientLabel.h"
#include "tests/controls/LabelTesting.h"

namespace {

using namespace labeltest;
using L = TGradientLabel;

// Renders a TGradientLabel into an image and compares it pixel by pixel with a picture built
// separately from a colour function and reference text. Each test sets size, colours, gradient
// type and caption on the label first, then renders, so the picture reflects the properties as
// they stand at that moment. The base fixture gives a label with a known bitmap font and white
// text, and stops the test if that font is absent. A derived fixture puts a second label inside a
// green parent, for what depends on transparency, position or inherited state. Parameterised
// fixtures run one check over tables of alignments, layouts, widths or line types.
class Paint : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected pictures depend on this font's exact glyphs and its 13-pixel cell.
        // QFontInfo reports the font actually matched, so a silent substitute is caught here. A
        // fatal failure in SetUp keeps the test body from running, which gives this one message
        // instead of many pixel differences.
        ASSERT_EQ(QFontInfo(CaptionFont()).family(), QStringLiteral("MS Sans Serif"))
            << "the bitmap font of fonts-wine is missing";
        label.setFont(CaptionFont());
        SetTextColor(label, kWhite);
    }

    // The label's colours as given (Color is the face until set).
    void SetColors(Rgb from, Rgb to) {
        // The gradient starts at ControlColor, on the left, and runs towards Color. Swapping the
        // two calls' arguments reverses the gradient.
        label.SetControlColor(ToTColor(from));
        label.SetColor(ToTColor(to));
    }

    // Declared before the label, so it is constructed first and destroyed last: the label never
    // exists without the fixed colours.
    FixedScheme scheme;
    TGradientLabel label;
};

TEST_F(Paint, ConsoleStripWorkedExample) {
    const QString caption = QStringLiteral("Kestrona International ");
    // Bands are 4 columns wide, so 508 columns make 127 bands.
    label.resize(508, 17);
    label.setText(caption);
    label.SetAlignment(L::taRightJustify);
    label.SetColor(platform::clBlue);
    const QImage image = Render(label);

    // Anchors worked out by hand from face (212, 208, 200) to blue in 127 bands.
    const struct {
        // A band takes band / 127 of each channel's difference, rounded to the nearest integer.
        // For band 1 red changes by -212 / 127 = -1.67, so -2 gives 210, while blue changes by 55
        // / 127 = 0.43, so it stays at 200. Band 126 still falls short of the end colour, with red
        // at 212 - 210 = 2.
        int band;
        Rgb color;
    } anchors[] = {{0, {212, 208, 200}},  {1, {210, 206, 200}},  {2, {209, 205, 201}},
                   {63, {107, 105, 227}}, {64, {105, 103, 228}}, {125, {3, 3, 254}},
                   {126, {2, 2, 255}}};
    for (const auto& a : anchors) {
        for (int x = 4 * a.band; x < 4 * a.band + 4; ++x) {
            // Row 16 is the bottom row. The caption's cell covers rows 0 to 12 only, so no glyph
            // can hide a band here.
            EXPECT_EQ(PixelAt(image, x, 16), a.color) << "band " << a.band << " column " << x;
        }
    }
    // Every pixel: band i on columns 4i .. 4i + 3 over all rows, the caption
    // in white at the top right.
    QImage expected =
        Picture(508, 17, [](int x, int) { return BandColor(kFace, kBlue, x / 4, 127); });
    DrawReferenceText(expected, caption, 508 - TextWidth(caption), 0, kWhite);
    EXPECT_TRUE(SameImage(image, expected));
    EXPECT_EQ(label.CaptionFlags(), 0x22u);
}

TEST_F(Paint, NarrowLabelIsOneBandOfTheStartColour) {
    const Rgb from{10, 20, 30};
    SetColors(from, kBlue);
    // The band count is width / 4 cut to an integer, but at least one: widths 1 to 3 would
    // otherwise give none, and width 8 is the first to give two. Band 0 takes no share of the
    // difference, so no blue may appear.
    for (int width = 1; width <= 7; ++width) {
        label.resize(width, 17);
        EXPECT_TRUE(SameImage(Render(label), Picture(width, 17, [&](int, int) { return from; })))
            << "width " << width;
    }
}

TEST_F(Paint, ZeroWidthShowsNothing) {
    QWidget parent;
    parent.resize(20, 20);
    parent.setAutoFillBackground(true);
    QPalette p = parent.palette();
    p.setColor(QPalette::Window, QColor(0, 128, 0));
    parent.setPalette(p);
    // The parent owns the child and deletes it when it goes out of scope. The same holds for the
    // child that OnParent creates.
    auto* child = new TGradientLabel(&parent);
    child->setGeometry(5, 2, 0, 17);
    child->setText(QStringLiteral("x"));
    child->SetColor(platform::clBlue);
    const QImage image = Render(parent, QWidget::DrawWindowBackground | QWidget::DrawChildren);
    EXPECT_TRUE(SameImage(image, Picture(20, 20, [](int, int) { return Rgb{0, 128, 0}; })));
}

// Widths 8 to 11 give two bands; band 1 starts at width / 2 rounded to even
// and takes half the difference of each channel, rounded to even.
struct TwoBandWidth {
    int width;
    // Ties decide this column: 9 / 2 = 4.5 goes down to 4, but 11 / 2 = 5.5 goes up to 6. Rounding
    // halves upwards would fail at width 9, and cutting them off would fail at width 11.
    int band1Start;
};
struct TwoBandColors {
    Rgb from;
    Rgb to;
    Rgb band1;
};

// Each parameter pairs one width with one colour set, so the 4 widths and 2 colour sets below give
// 8 tests.
class TwoBands : public Paint,
                 public ::testing::WithParamInterface<std::tuple<TwoBandWidth, TwoBandColors>> {};

TEST_P(TwoBands, SecondBandStartAndColour) {
    const auto [w, c] = GetParam();
    SetColors(c.from, c.to);
    label.resize(w.width, 17);
    const QImage expected =
        Picture(w.width, 17, [&](int x, int) { return x < w.band1Start ? c.from : c.band1; });
    EXPECT_TRUE(SameImage(Render(label), expected));
}

INSTANTIATE_TEST_SUITE_P(
    Widths8To11, TwoBands,
    ::testing::Combine(::testing::Values(TwoBandWidth{8, 4}, TwoBandWidth{9, 4},
                                         TwoBandWidth{10, 5}, TwoBandWidth{11, 6}),
                       ::testing::Values(
                           // +1 unchanged, +3 and +5 add 2
                           TwoBandColors{{10, 20, 30}, {11, 23, 35}, {10, 22, 32}},
                           // -3 subtracts 2, +255 adds 128, -255 subtracts 128
                           TwoBandColors{{3, 0, 255}, {0, 255, 0}, {1, 128, 127}})));

// The products are formed at extended precision. With 10 bands the steps 0.3
// and 0.1 are not exact in a double: 5 x 0.3 lies just below 1.5 and
// 5 x 0.1 just above 0.5, which plain double arithmetic would round to 1.5
// and 0.5 (giving +2 and 0), and exact fractions would make ties.
TEST_F(Paint, BandChannelsUseExtendedPrecisionProducts) {
    // The differences are +3, -3 and +1 over 10 bands. At band 5 the first two come to just under
    // 1.5 in size and round to 1, giving 0 + 1 and 3 - 1. The third comes to just over 0.5 and
    // rounds to 1, giving 101.
    SetColors({0, 3, 100}, {3, 0, 101});
    label.resize(40, 17);
    const QImage image = Render(label);
    for (int x = 20; x < 24; ++x) {
        EXPECT_EQ(PixelAt(image, x, 0), (Rgb{1, 2, 101})) << "band 5 column " << x;
    }
}

TEST_F(Paint, FullVerticalPutsSeveralBandsOnARow) {
    // The number of bands comes from the width even when they run downwards: 508 / 4 = 127 bands
    // share 17 rows. Band i starts at row 17 * i / 127, rounded, and later bands paint over
    // earlier ones.
    label.resize(508, 17);
    label.SetColor(platform::clBlue);
    label.SetGradientType(L::gtFullVertical);
    const QImage image = Render(label);

    const struct {
        int row;
        // Band 3 starts at 51 / 127 = 0.40, so row 0, and band 4 at 68 / 127 = 0.54, so row 1; row
        // 0 therefore ends up showing band 3. Bands 124 to 126 round to row 17, below the label,
        // which leaves band 123 as the last one visible.
        int band;
    } rows[] = {{0, 3}, {1, 11}, {8, 63}, {16, 123}};
    for (const auto& r : rows) {
        EXPECT_EQ(PixelAt(image, 0, r.row), BandColor(kFace, kBlue, r.band, 127)) << r.row;
    }
    // Each row shows the last band drawn on it, over the whole width.
    auto lastBandOnRow = [](int row) {
        int last = -1;
        for (int i = 0; i < 127; ++i) {
            // No tie can occur here: 17 * i / 127 equals a half only if 34 * i is an odd multiple
            // of 127, and 34 * i is even. The result does not depend on how halves are rounded.
            if (NearestExact(17LL * i, 127) == row) {
                last = i;
            }
        }
        return last;
    };
    EXPECT_TRUE(SameImage(image, Picture(508, 17, [&](int, int y) {
                              return BandColor(kFace, kBlue, lastBandOnRow(y), 127);
                          })));
}

struct LineCase {
    L::TGradientType type;
    int lineWidth;
    // For a height of 17 the bottom strip starts at 17 - 2 = 15. The centre strip starts at 17 / 2
    // = 8 and covers rows 8 and 9, so 8 rows lie above it and 7 below.
    int firstRow;  // of the two strip rows
};

class LineTypes : public Paint, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineTypes, TwoRowStripOverSolidColor) {
    const LineCase c = GetParam();
    label.resize(508, 17);
    label.SetColor(platform::clBlue);
    label.SetGradientType(c.type);
    label.SetLineWidth(c.lineWidth);
    const QImage expected = Picture(508, 17, [&](int x, int y) {
        // Outside the strip the label is filled with the colour the gradient starts from, here the
        // face colour, and not with the end colour.
        return y == c.firstRow || y == c.firstRow + 1 ? BandColor(kFace, kBlue, x / 4, 127) : kFace;
    });
    EXPECT_TRUE(SameImage(Render(label), expected));
}

INSTANTIATE_TEST_SUITE_P(Height17, LineTypes,
                         ::testing::Values(LineCase{L::gtTopLine, 2, 0},
                                           LineCase{L::gtCenterLine, 2, 8},
                                           LineCase{L::gtBottomLine, 2, 15},
                                           // LineWidth is never read
                                           LineCase{L::gtBottomLine, 9, 15},
                                           LineCase{L::gtCenterLine, 0, 8}));

TEST_F(Paint, ColorToNoneFillsFullTypesAndFadesLinesToWhite) {
    label.resize(100, 17);
    // With no end colour the two full types fall back to a plain fill in the start colour. The
    // line types have no such case and run a gradient towards white instead.
    label.SetColor(platform::clNone);
    for (const auto type : {L::gtFullHorizontal, L::gtFullVertical}) {
        label.SetGradientType(type);
        EXPECT_TRUE(SameImage(Render(label), Picture(100, 17, [](int, int) { return kFace; })))
            << type;
    }
    label.SetGradientType(L::gtCenterLine);
    EXPECT_TRUE(SameImage(Render(label), Picture(100, 17, [](int x, int y) {
                              // 100 columns make 25 bands. The last one, band 24, takes 24 / 25 of
                              // the way to white: red is 212 + 41 = 253, so pure white is never
                              // reached.
                              return y == 8 || y == 9 ? BandColor(kFace, kWhite, x / 4, 25) : kFace;
                          })));
}

TEST_F(Paint, SystemColoursResolveThroughTheScheme) {
    // Eight columns are the narrowest label with a second band, so both system colours affect the
    // picture: the shadow alone in columns 0 to 3, and its mix with the highlight in columns 4 to
    // 7.
    label.resize(8, 17);
    label.SetControlColor(platform::clBtnShadow);
    label.SetColor(platform::clBtnHighlight);
    // Differences +127, +143, +128: halves 63.5, 71.5 and 64 round to 64, 72, 64.
    const Rgb band1{128 + 64, 112 + 72, 96 + 64};
    EXPECT_TRUE(SameImage(Render(label),
                          Picture(8, 17, [&](int x, int) { return x < 4 ? kShadow : band1; })));
}

// TransparentText with a line type leaves the strip out behind the caption.
struct GapCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    L::TAlignment alignment;
    int indent;
    // Whether strip column x is painted, for width w and text width tw.
    bool (*painted)(int x, int w, int tw, int indent);
    // Left edge of the caption.
    int (*textX)(int w, int tw, int indent);
};

// GoogleTest finds this overload through the namespace of GapCase and uses it to print the
// parameter. Without it the struct would be printed as raw bytes, function pointers included.
void PrintTo(const GapCase& c, std::ostream* os) {
    *os << c.name;
}

class TransparentText : public Paint, public ::testing::WithParamInterface<GapCase> {};

TEST_P(TransparentText, StripOnlyBesideTheCaption) {
    const GapCase c = GetParam();
    const QString caption = QStringLiteral("Kestrona");
    const int w = 212;  // 53 bands
    const int tw = TextWidth(caption);
    label.resize(w, 17);
    label.setText(caption);
    label.SetColor(platform::clBlue);
    label.SetGradientType(L::gtBottomLine);
    label.SetTransparentText(true);
    label.SetAlignment(c.alignment);
    label.SetIndent(c.indent);
    // The gap is cut by columns only. The caption's cell ends at row 12 and the strip begins at
    // row 15, so they never overlap here, yet the strip is still left out below the caption's full
    // width.
    QImage expected = Picture(w, 17, [&](int x, int y) {
        return y >= 15 && c.painted(x, w, tw, c.indent) ? BandColor(kFace, kBlue, x / 4, 53)
                                                        : kFace;
    });
    DrawReferenceText(expected, caption, c.textX(w, tw, c.indent), 0, kWhite);
    EXPECT_TRUE(SameImage(Render(label), expected));
}

// The gap and the text position are given separately, so a shift in just one of them is caught. An
// indent counts from the left edge for left alignment and from the right edge for right alignment.
// Centred captions ignore it: 30 gives the same picture as 0. When w - tw is odd, the division
// leaves the spare column on the right.
INSTANTIATE_TEST_SUITE_P(
    Alignments, TransparentText,
    ::testing::Values(
        GapCase{"left", L::taLeftJustify, 0, [](int x, int, int tw, int) { return x >= tw; },
                [](int, int, int) { return 0; }},
        GapCase{"left_indent", L::taLeftJustify, 20,
                [](int x, int, int tw, int i) { return x < i || x >= i + tw; },
                [](int, int, int i) { return i; }},
        GapCase{"right", L::taRightJustify, 0, [](int x, int w, int tw, int) { return x < w - tw; },
                [](int w, int tw, int) { return w - tw; }},
        GapCase{"right_indent", L::taRightJustify, 15,
                [](int x, int w, int tw, int i) { return x < w - tw - i || x >= w - i; },
                [](int w, int tw, int i) { return w - tw - i; }},
        GapCase{
            "center", L::taCenter, 0,
            [](int x, int w, int tw, int) { return x < (w - tw) / 2 || x >= (w - tw) / 2 + tw; },
            [](int w, int tw, int) { return (w - tw) / 2; }},
        GapCase{
            "center_indent", L::taCenter, 30,
            [](int x, int w, int tw, int) { return x < (w - tw) / 2 || x >= (w - tw) / 2 + tw; },
            [](int w, int tw, int) { return (w - tw) / 2; }},
        // A negative indent puts the caption's cell partly left of the control.
        GapCase{"left_negative_indent", L::taLeftJustify, -10,
                [](int x, int, int tw, int i) { return x >= i + tw; },
                [](int, int, int i) { return i; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Paint, TransparentTextWiderCaptionLeavesNoStrip) {
    const QString caption = QStringLiteral("Kestrona International");
    label.resize(60, 17);
    label.setText(caption);
    label.SetColor(platform::clBlue);
    label.SetGradientType(L::gtBottomLine);
    label.SetTransparentText(true);
    for (const auto alignment : {L::taLeftJustify, L::taRightJustify, L::taCenter}) {
        label.SetAlignment(alignment);
        const QImage image = Render(label);
        for (int x = 0; x < 60; ++x) {
            // Row 16 belongs to the strip and lies below the caption's cell, so strip colour left
            // in a column shows up as something other than face. The gap must be clipped to the
            // label: with right alignment its left edge, 60 - tw, is negative.
            EXPECT_EQ(PixelAt(image, x, 16), kFace) << "alignment " << alignment << " column " << x;
        }
    }
}

TEST_F(Paint, TransparentTextHasNoEffectOnFullTypes) {
    label.resize(200, 17);
    label.setText(QStringLiteral("Kestrona"));
    label.SetColor(platform::clBlue);
    for (const auto type : {L::gtFullHorizontal, L::gtFullVertical}) {
        label.SetGradientType(type);
        // The label keeps its state between rounds, and the first round leaves the flag on. It
        // must be cleared again so that the reference image is taken without it.
        label.SetTransparentText(false);
        const QImage plain = Render(label);
        label.SetTransparentText(true);
        EXPECT_TRUE(SameImage(Render(label), plain)) << type;
    }
}

// A parent in green with the label inside it at (5, 6).
class OnParent : public Paint {
protected:
    void SetUp() override {
        // A fatal failure in the base SetUp returns from that function only, so the lines below
        // still run. GoogleTest skips the test body all the same.
        Paint::SetUp();
        parent.resize(60, 30);
        parent.setAutoFillBackground(true);
        QPalette p = parent.palette();
        p.setColor(QPalette::Window, ToQColor(kGreen));
        parent.setPalette(p);
        child = new TGradientLabel(&parent);
        child->setGeometry(5, 6, 44, 17);  // 11 bands
        child->setFont(CaptionFont());
        SetTextColor(*child, kWhite);
        child->SetColor(platform::clBlue);
    }
    QImage RenderParent() {
        return Render(parent, QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    // The label's area in the parent's coordinates, with the right and bottom edges excluded: 5 +
    // 44 = 49 and 6 + 17 = 23.
    static bool Inside(int x, int y) { return x >= 5 && x < 49 && y >= 6 && y < 23; }

    static constexpr Rgb kGreen{0, 128, 0};
    QWidget parent;
    TGradientLabel* child = nullptr;
};

TEST_F(OnParent, TransparentFullTypePaintsNoBackground) {
    // Transparency drops the background fill and, for the full types, the bands too, because there
    // the gradient is the background. The child has no caption here, so the parent's green must
    // show everywhere.
    child->SetTransparent(true);
    for (const auto type : {L::gtFullHorizontal, L::gtFullVertical}) {
        child->SetGradientType(type);
        EXPECT_TRUE(SameImage(RenderParent(), Picture(60, 30, [](int, int) { return kGreen; })));
    }
}

TEST_F(OnParent, TransparentLineTypeStillPaintsTheStrip) {
    child->SetTransparent(true);
    child->SetGradientType(L::gtCenterLine);
    EXPECT_TRUE(SameImage(RenderParent(), Picture(60, 30, [](int x, int y) {
                              // Subtracting the label's offset turns parent coordinates into the
                              // label's own: rows 14 and 15 of the parent are rows 8 and 9 of the
                              // label. The band index needs the same shift by 5 columns.
                              const bool strip = Inside(x, y) && (y - 6 == 8 || y - 6 == 9);
                              return strip ? BandColor(kFace, kBlue, (x - 5) / 4, 11) : kGreen;
                          })));
}

TEST_F(OnParent, OpaqueLabelCoversItsArea) {
    child->SetGradientType(L::gtTopLine);
    EXPECT_TRUE(SameImage(RenderParent(), Picture(60, 30, [](int x, int y) {
                              if (!Inside(x, y)) {
                                  return kGreen;
                              }
                              return y - 6 < 2 ? BandColor(kFace, kBlue, (x - 5) / 4, 11) : kFace;
                          })));
}

// The strip's gap is worked out in the label's own coordinates, wherever the
// label sits in its parent.
TEST_F(OnParent, TransparentTextGapFollowsTheLabelNotTheParent) {
    const QString caption = QStringLiteral("Kes");
    const int tw = TextWidth(caption);
    child->setText(caption);
    child->SetGradientType(L::gtBottomLine);
    child->SetTransparentText(true);
    child->SetIndent(4);
    const QImage image = RenderParent();
    for (int x = 0; x < 44; ++x) {
        const bool painted = x < 4 || x >= 4 + tw;
        // Label column x is parent column 5 + x, and label row 16 is parent row 22. The gap starts
        // at label column 4, so at parent column 9, while the band index still comes from x alone.
        EXPECT_EQ(PixelAt(image, 5 + x, 6 + 16),
                  painted ? BandColor(kFace, kBlue, x / 4, 11) : kFace)
            << "label column " << x;
    }
}

TEST_F(OnParent, OnlyTheLabelsOwnDisabledFlagDrawsTheCaptionDisabled) {
    // A disabled parent disables the label for input, not its looks.
    const QString caption = QStringLiteral("Ke");
    child->setText(caption);
    struct Case {
        bool parentDisabled;
        bool labelDisabled;
    };
    for (const Case c :
         {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "parent disabled " << c.parentDisabled
                                        << ", label disabled " << c.labelDisabled);
        // QWidget::isEnabled() is false for the child whenever the parent is disabled, so it
        // cannot decide the look. The child's own setting is kept separately: enabling it under a
        // disabled parent clears that setting, although the child still takes no input.
        parent.setEnabled(!c.parentDisabled);
        child->setEnabled(!c.labelDisabled);
        QImage expected =
            Picture(44, 17, [](int x, int) { return BandColor(kFace, kBlue, x / 4, 11); });
        if (c.labelDisabled) {
            DrawReferenceText(expected, caption, 1, 1, kHighlight);
            DrawReferenceText(expected, caption, 0, 0, kShadow);
        } else {
            DrawReferenceText(expected, caption, 0, 0, kWhite);
        }
        // Cutting out the label's rectangle lets the expected picture use label coordinates.
        EXPECT_TRUE(SameImage(RenderParent().copy(5, 6, 44, 17), expected));
    }
}

TEST_F(OnParent, ColourFollowsTheParentUntilSet) {
    child->SetColor(platform::clNone);  // a plain fill in Color
    // The start colour is inherited through the parent's dynamic property "Color", not through its
    // palette, which is green here. Pixel (10, 10) lies inside the label, and with no caption and
    // a plain fill it shows just that colour.
    parent.setProperty("Color", platform::MakeColor(1, 2, 3));
    EXPECT_EQ(PixelAt(RenderParent(), 10, 10), (Rgb{1, 2, 3}));

    parent.setProperty("Color", platform::clBtnShadow);
    EXPECT_EQ(PixelAt(RenderParent(), 10, 10), kShadow);

    // Setting a colour of its own also switches ParentColor off, so the parent's next change must
    // not reach the label.
    child->SetControlColor(platform::MakeColor(7, 8, 9));
    EXPECT_FALSE(child->ParentColor());
    parent.setProperty("Color", platform::MakeColor(1, 2, 3));
    EXPECT_EQ(PixelAt(RenderParent(), 10, 10), (Rgb{7, 8, 9}));

    // Turning inheritance back on drops the label's own colour and picks up the parent's present
    // one, which changed while the label was not following it.
    child->SetParentColor(true);
    EXPECT_EQ(PixelAt(RenderParent(), 10, 10), (Rgb{1, 2, 3}));

    // An invalid QVariant removes a dynamic property. The label then falls back to the face
    // colour, not to the parent's green background.
    parent.setProperty("Color", QVariant());  // a parent without a colour of its own
    EXPECT_EQ(PixelAt(RenderParent(), 10, 10), kFace);
}

TEST_F(Paint, DisabledCaptionIsHighlightDownRightThenShadow) {
    const QString caption = QStringLiteral("Kestrona");
    label.resize(124, 17);  // 31 bands
    label.setText(caption);
    label.SetColor(platform::clBlue);
    label.setEnabled(false);
    QImage expected =
        Picture(124, 17, [](int x, int) { return BandColor(kFace, kBlue, x / 4, 31); });
    // The order matters: the highlight copy, one pixel right and down, goes first, and the shadow
    // copy covers it where the two overlap. Drawn the other way round, the highlight would cut
    // into the shadow letters.
    DrawReferenceText(expected, caption, 1, 1, kHighlight);
    DrawReferenceText(expected, caption, 0, 0, kShadow);
    EXPECT_TRUE(SameImage(Render(label), expected));
}

struct IndentCase {
    L::TAlignment alignment;
    int indent;
    int (*textX)(int w, int tw, int indent);
};

class Indent : public Paint, public ::testing::WithParamInterface<IndentCase> {};

TEST_P(Indent, MovesTheCaptionFromItsAlignedEdge) {
    const IndentCase c = GetParam();
    const QString caption = QStringLiteral("Kestrona");
    label.resize(120, 17);
    label.setText(caption);
    // Without an end colour the fill is plain, so the caption's position is the only thing that
    // can differ from the expected picture.
    label.SetColor(platform::clNone);
    label.SetAlignment(c.alignment);
    label.SetIndent(c.indent);
    QImage expected = Picture(120, 17, [](int, int) { return kFace; });
    DrawReferenceText(expected, caption, c.textX(120, TextWidth(caption), c.indent), 0, kWhite);
    EXPECT_TRUE(SameImage(Render(label), expected));
}

INSTANTIATE_TEST_SUITE_P(
    Alignments, Indent,
    ::testing::Values(
        IndentCase{L::taLeftJustify, 7, [](int, int, int i) { return i; }},
        IndentCase{L::taRightJustify, 7, [](int w, int tw, int i) { return w - tw - i; }},
        IndentCase{L::taRightJustify, 0, [](int w, int tw, int) { return w - tw; }},
        IndentCase{L::taCenter, 0, [](int w, int tw, int) { return (w - tw) / 2; }},
        IndentCase{L::taCenter, 25, [](int w, int tw, int) { return (w - tw) / 2; }}));

TEST_F(Paint, AmpersandIsDrawnButMeasuredAsAPrefixMarker) {
    const QString caption = QStringLiteral("R&D Lab");
    const int measured = TextWidth(QStringLiteral("RD Lab"));
    // The test can tell the two ways of measuring apart only if the ampersand adds width, so this
    // is checked first.
    ASSERT_LT(measured, TextWidth(caption));
    label.resize(124, 17);  // 31 bands
    label.setText(caption);
    label.SetColor(platform::clBlue);
    label.SetGradientType(L::gtBottomLine);
    label.SetTransparentText(true);
    label.SetShowAccelChar(false);
    QImage expected = Picture(124, 17, [&](int x, int y) {
        // The gap ends at the width of "RD Lab", while the text drawn is the wider "R&D Lab". The
        // strip therefore starts again below the caption's last columns.
        return y >= 15 && x >= measured ? BandColor(kFace, kBlue, x / 4, 31) : kFace;
    });
    DrawReferenceText(expected, caption, 0, 0, kWhite);
    EXPECT_TRUE(SameImage(Render(label), expected));
}

TEST_F(Paint, RightToLeftLeftAlignedCaptionGoesRightGapStaysLeft) {
    const QString caption = QStringLiteral("Kestrona");
    const int tw = TextWidth(caption);
    label.resize(124, 17);  // 31 bands
    label.setText(caption);
    label.setLayoutDirection(Qt::RightToLeft);
    label.SetColor(platform::clBlue);
    label.SetGradientType(L::gtBottomLine);
    label.SetTransparentText(true);
    label.SetIndent(10);
    QImage expected = Picture(124, 17, [&](int x, int y) {
        // The gap is still worked out as for left-to-right text: from the indent of 10, for the
        // width of the caption. Only the text moves to the other side, and it sits flush with the
        // right edge at 124 - tw, without the indent.
        return y >= 15 && (x < 10 || x >= 10 + tw) ? BandColor(kFace, kBlue, x / 4, 31) : kFace;
    });
    DrawReferenceText(expected, caption, 124 - tw, 0, kWhite);
    EXPECT_TRUE(SameImage(Render(label), expected));
}

struct VerticalCase {
    L::TTextLayout layout;
    L::TVAlignment vAlignment;
    bool wordWrap;
    // Either property alone can move the caption down. When one asks for the centre and the other
    // for the bottom, as tlCenter with vaBottom, the centre wins and the top is 8. With word wrap
    // on, both are ignored and the caption stays at 0.
    int top;  // of the caption's cell, in a 30-pixel-high label
};

class VerticalPlacement : public Paint, public ::testing::WithParamInterface<VerticalCase> {};

TEST_P(VerticalPlacement, LayoutAndVAlignmentActOnSingleLinesOnly) {
    const VerticalCase c = GetParam();
    const QString caption = QStringLiteral("Kestrona");
    label.resize(120, 30);
    label.setText(caption);
    label.SetColor(platform::clNone);
    label.SetLayout(c.layout);
    label.SetVAlignment(c.vAlignment);
    label.setWordWrap(c.wordWrap);
    QImage expected = Picture(120, 30, [](int, int) { return kFace; });
    DrawReferenceText(expected, caption, 0, c.top, kWhite);
    EXPECT_TRUE(SameImage(Render(label), expected));
}

// The font's cell is 13 pixels high: centred at (30 - 13) / 2 = 8, at the
// bottom 30 - 13 = 17.
INSTANTIATE_TEST_SUITE_P(Combinations, VerticalPlacement,
                         ::testing::Values(VerticalCase{L::tlTop, L::vaTop, false, 0},
                                           VerticalCase{L::tlCenter, L::vaTop, false, 8},
                                           VerticalCase{L::tlTop, L::vaCenter, false, 8},
                                           VerticalCase{L::tlBottom, L::vaTop, false, 17},
                                           VerticalCase{L::tlTop, L::vaBottom, false, 17},
                                           VerticalCase{L::tlCenter, L::vaBottom, false, 8},
                                           VerticalCase{L::tlCenter, L::vaTop, true, 0},
                                           VerticalCase{L::tlBottom, L::vaBottom, true, 0}));

// An indent far past the control pushes the caption out of sight and leaves
// no gap in the strip, without overflowing the edge arithmetic.
TEST_F(Paint, ExtremeIndentPushesTheCaptionAway) {
    label.resize(212, 17);  // 53 bands
    label.setText(QStringLiteral("Kestrona"));
    label.SetColor(platform::clBlue);
    label.SetGradientType(L::gtBottomLine);
    label.SetTransparentText(true);
    // The expected picture has no text and an unbroken strip, since both the caption and its gap
    // lie outside the label.
    const QImage expected = Picture(
        212, 17, [](int x, int y) { return y >= 15 ? BandColor(kFace, kBlue, x / 4, 53) : kFace; });
    for (const auto alignment : {L::taLeftJustify, L::taRightJustify}) {
        // Both ends of the int range are needed because each alignment overflows at a different
        // one: the left-aligned right edge, indent + tw, passes the maximum at max(), and the
        // right-aligned left edge, 212 - tw - indent, passes it at min().
        for (const int indent :
             {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
            label.SetAlignment(alignment);
            label.SetIndent(indent);
            EXPECT_TRUE(SameImage(Render(label), expected))
                << "alignment " << alignment << " indent " << indent;
        }
    }
}

// Past the 16-bit range the bands must still cover the control (a 16-bit
// counter would never reach the count).
TEST_F(Paint, HugeWidthBeyondSixteenBitsIsCoveredWithoutGaps) {
    const int width = 300000;  // 75000 bands
    label.resize(width, 1);
    // Makes sure the widget really took this width; at a smaller one the columns below would not
    // test the large band numbers.
    ASSERT_EQ(label.width(), width);
    SetColors({0, 0, 0}, {0, 0, 255});
    const QImage image = Render(label);
    // The columns fall in bands 0, 1, 65535, 65536, 70000 and, twice, 74999, so both sides of the
    // 16-bit limit and the label's very last column are checked. A band number wrapped at 65536
    // would give black there instead of a blue of about 223.
    for (const int x : {0, 4, 65535 * 4, 65536 * 4 + 1, 280000, width - 4, width - 1}) {
        EXPECT_EQ(PixelAt(image, x, 0), BandColor({0, 0, 0}, {0, 0, 255}, x / 4, 75000))
            << "column " << x;
    }
}

}  // namespace
