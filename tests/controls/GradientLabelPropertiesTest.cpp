// TGradientLabel's properties: values after construction, the caption's
// text flags, the repaint rules of the writers, and a Designer form.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <functional>

#include "controls/GradientLabel.h"
#include "platform/gui/TextFormat.h"
#include "tests/controls/LabelTesting.h"
#include "ui_CaptionStrip.h"

namespace {

using namespace labeltest;
using L = TGradientLabel;

// Checks that TGradientLabel keeps its property defaults, builds the right text flags, repaints
// when it should and loads from a Designer form. Two parameterized suites take rows from tables:
// each row's callable changes a newly built label, and the suite then compares the flags or counts
// the paints that follow. Rows therefore name only what departs from the construction defaults,
// and a changed default alters what many rows mean. The form tests build Ui::CaptionStrip and read
// its two labels, and one compares the rendered pixels with a reference image.
TEST(Construction, StartsWithTheDocumentedValues) {
    TGradientLabel label;
    // Read through the property system, as a form loader does.
    const struct {
        const char* name;
        QVariant value;
    } expected[] = {
        {"ColorTo", platform::clWhite},
        {"EllipsType", QVariant::fromValue(L::etNone)},
        {"GradientType", QVariant::fromValue(L::gtFullHorizontal)},
        {"Indent", 0},
        {"LineWidth", 2},
        {"TransparentText", false},
        {"VAlignment", QVariant::fromValue(L::vaTop)},
        {"Transparent", false},
        {"ShowAccelChar", true},
        {"ParentColor", true},
        {"Layout", QVariant::fromValue(L::tlTop)},
        {"wordWrap", false},
    };
    for (const auto& e : expected) {
        const QVariant v = label.property(e.name);
        // An unknown property name reads as an invalid QVariant, so a missing property stops here
        // under its own name instead of failing as a wrong value.
        ASSERT_TRUE(v.isValid()) << e.name;
        EXPECT_EQ(v, e.value) << e.name;
    }
    EXPECT_EQ(label.size(), QSize(65, 17));
    EXPECT_EQ(label.Alignment(), L::taLeftJustify);
    EXPECT_EQ(label.Color(), platform::clBtnFace);
}

TEST(Construction, SetColorWritesColorToOnly) {
    QWidget parent;
    // A plain QWidget has no Color property, so this creates a dynamic one, which the label takes
    // over while ParentColor is true. The value differs from clBtnFace, which a label without a
    // parent reports, so the match below proves that it came from the parent.
    parent.setProperty("Color", platform::MakeColor(1, 2, 3));
    TGradientLabel label(&parent);
    label.SetColor(platform::clBlue);
    EXPECT_EQ(label.ColorTo(), platform::clBlue);
    EXPECT_EQ(label.Color(), platform::MakeColor(1, 2, 3));
    EXPECT_TRUE(label.ParentColor());
}

struct FlagsCase {
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    std::function<void(L&)> setUp;
    unsigned flags;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the raw bytes of the struct.
void PrintTo(const FlagsCase& c, std::ostream* os) {
    *os << c.name;
}

class CaptionFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(CaptionFlags, OneFlagPerSourceThenTheRightToLeftAdjustment) {
    TGradientLabel label;
    GetParam().setUp(label);
    // The added message repeats the flags in hexadecimal, as the table writes them, because
    // EXPECT_EQ prints them in decimal.
    EXPECT_EQ(label.CaptionFlags(), GetParam().flags) << std::hex << label.CaptionFlags();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptionFlags,
    ::testing::Values(
        FlagsCase{"defaults", [](L&) {}, 0x20},
        FlagsCase{"console_strip", [](L& l) { l.SetAlignment(L::taRightJustify); }, 0x22},
        FlagsCase{"centre_word_wrap",
                  [](L& l) {
                      // Word wrap replaces the single-line bit instead of joining it: 0x11 is
                      // DT_CENTER (0x1) plus DT_WORDBREAK (0x10), without 0x20.
                      l.SetAlignment(L::taCenter);
                      l.setWordWrap(true);
                  },
                  0x11},
        FlagsCase{"layout_centre_valign_bottom",
                  [](L& l) {
                      // Layout and VAlignment each add their own vertical bit and neither
                      // overrides the other: 0x20 + 0x4 (centre) + 0x8 (bottom) = 0x2C. The next
                      // row swaps the two and gets the same sum.
                      l.SetLayout(L::tlCenter);
                      l.SetVAlignment(L::vaBottom);
                  },
                  0x2C},
        FlagsCase{"layout_bottom_valign_centre",
                  [](L& l) {
                      l.SetLayout(L::tlBottom);
                      l.SetVAlignment(L::vaCenter);
                  },
                  0x2C},
        FlagsCase{"end_ellipsis_no_prefix",
                  [](L& l) {
                      // 0x8820 is DT_END_ELLIPSIS (0x8000), DT_NOPREFIX (0x800) and DT_SINGLELINE
                      // (0x20).
                      l.SetEllipsType(L::etEndEllips);
                      l.SetShowAccelChar(false);
                  },
                  0x8820},
        FlagsCase{"path_ellipsis", [](L& l) { l.SetEllipsType(L::etPathEllips); }, 0x4020},
        FlagsCase{"rtl_left_gets_right", [](L& l) { l.setLayoutDirection(Qt::RightToLeft); },
                  0x20022},
        FlagsCase{"rtl_right_loses_right",
                  [](L& l) {
                      // Right-to-left adds 0x20000 and swaps the side: a left caption gains
                      // DT_RIGHT (0x2) in the row above, and a right one loses it here, leaving
                      // 0x20020.
                      l.setLayoutDirection(Qt::RightToLeft);
                      l.SetAlignment(L::taRightJustify);
                  },
                  0x20020},
        FlagsCase{"rtl_centre_stays",
                  [](L& l) {
                      // A centred caption has no side to swap, so only 0x20000 joins 0x21.
                      l.setLayoutDirection(Qt::RightToLeft);
                      l.SetAlignment(L::taCenter);
                  },
                  0x20021}),
    [](const auto& info) { return std::string(info.param.name); });

// The property system stores any integer in an enumeration property; such a
// value adds no flag and moves nothing.
TEST(CaptionFlagsOutOfRange, ValuesOutsideTheEnumerationsAddNothing) {
    TGradientLabel label;
    label.SetAlignment(L::taRightJustify);
    label.SetLayout(L::tlBottom);
    // These two writes succeed and store the odd values, while the direct setters below ignore
    // theirs and keep the earlier Layout and Alignment. The 0x8 in the final flags can thus come
    // only from Layout, as a VAlignment of -1 adds nothing.
    ASSERT_TRUE(label.setProperty("EllipsType", 7));
    ASSERT_TRUE(label.setProperty("VAlignment", -1));
    label.SetLayout(static_cast<L::TTextLayout>(5));
    label.SetAlignment(static_cast<L::TAlignment>(3));
    EXPECT_EQ(label.Layout(), L::tlBottom);
    EXPECT_EQ(label.Alignment(), L::taRightJustify);
    EXPECT_EQ(label.CaptionFlags(), 0x2Au);  // DT_RIGHT | DT_SINGLELINE | DT_BOTTOM
}

// Counts the paints a label gets.
class PaintCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
        }
        // False lets the event go on to the label, so counting does not stop the painting.
        return false;
    }
    int paints = 0;
};

struct WriteCase {
    const char* name;
    std::function<void(L&)> write;
    bool repaints;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class RepaintRules : public ::testing::TestWithParam<WriteCase> {};

TEST_P(RepaintRules, WriterSchedulesAPaintOrNot) {
    TGradientLabel label;
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    // Drains the paints caused by showing the window. The counter goes in only afterwards, so what
    // it counts follows from the write alone.
    QCoreApplication::processEvents();
    PaintCounter counter;
    label.installEventFilter(&counter);

    GetParam().write(label);
    // A scheduled repaint arrives as an event, so without this call the count would still be 0 for
    // the rows that repaint.
    QCoreApplication::processEvents();
    if (GetParam().repaints) {
        // Any positive count will do, since the window system may ask for further paints of its
        // own.
        EXPECT_GT(counter.paints, 0);
    } else {
        EXPECT_EQ(counter.paints, 0);
    }
}

// Writing the value already held is silent only for EllipsType; the other "same" rows still expect
// a paint. Those rows repeat the construction defaults, such as 2 for LineWidth.
INSTANTIATE_TEST_SUITE_P(
    Writers, RepaintRules,
    ::testing::Values(
        WriteCase{"EllipsType_same", [](L& l) { l.SetEllipsType(L::etNone); }, false},
        WriteCase{"EllipsType_same_by_name",
                  [](L& l) { l.setProperty("EllipsType", QVariant::fromValue(L::etNone)); }, false},
        WriteCase{"EllipsType_other", [](L& l) { l.SetEllipsType(L::etEndEllips); }, true},
        WriteCase{"ColorTo_same", [](L& l) { l.SetColor(platform::clWhite); }, true},
        WriteCase{"ColorTo_other", [](L& l) { l.SetColor(platform::clBlue); }, true},
        WriteCase{"GradientType_same", [](L& l) { l.SetGradientType(L::gtFullHorizontal); }, true},
        WriteCase{"Indent_same", [](L& l) { l.SetIndent(0); }, true},
        WriteCase{"LineWidth_same", [](L& l) { l.SetLineWidth(2); }, true},
        WriteCase{"LineWidth_other", [](L& l) { l.SetLineWidth(5); }, true},
        WriteCase{"TransparentText_same", [](L& l) { l.SetTransparentText(false); }, true},
        WriteCase{"VAlignment_same", [](L& l) { l.SetVAlignment(L::vaTop); }, true},
        // label state added to QLabel repaints when it changes
        WriteCase{"Color_other", [](L& l) { l.SetControlColor(platform::clBlue); }, true},
        WriteCase{"Transparent_other", [](L& l) { l.SetTransparent(true); }, true},
        WriteCase{"ShowAccelChar_other", [](L& l) { l.SetShowAccelChar(false); }, true},
        WriteCase{"Layout_other", [](L& l) { l.SetLayout(L::tlBottom); }, true},
        WriteCase{"VAlignment_same_by_name",
                  [](L& l) { l.setProperty("VAlignment", QVariant::fromValue(L::vaTop)); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Form, LoadsTheConsoleStripFromDesignerForm) {
    // Fixes the button face colour that the gradient starts from, and must outlive the rendering
    // because its destructor restores the old palette.
    FixedScheme scheme;
    CaptionFont();  // registers the bitmap font
    QWidget form;
    Ui::CaptionStrip ui;
    ui.setupUi(&form);
    TGradientLabel* strip = ui.GradientLabel1;
    EXPECT_EQ(strip->ColorTo(), platform::clBlue);
    EXPECT_EQ(strip->Alignment(), L::taRightJustify);
    EXPECT_EQ(strip->Color(), platform::clBtnFace);

    const QImage image = Render(*strip);  // applies the form's style sheet
    EXPECT_EQ(strip->font().pixelSize(), 13);
    const QString caption = QStringLiteral("Kestrona International ");
    // The 508 pixels split into 127 bands of 4, numbered 0 to 126, and 127 is an odd prime as
    // BandColor wants. The last band is not yet pure blue: its red is 212 - 210 = 2.
    QImage expected =
        Picture(508, 17, [](int x, int) { return BandColor(kFace, kBlue, x / 4, 127); });
    // The caption is right-justified, and its trailing space counts in the width, so the visible
    // text ends one space short of the edge.
    DrawReferenceText(expected, caption, 508 - TextWidth(caption), 0, kWhite);
    EXPECT_TRUE(SameImage(image, expected));
}

TEST(Form, SetsEveryPropertyByName) {
    QWidget form;
    Ui::CaptionStrip ui;
    ui.setupUi(&form);
    // Each value the form sets here differs from the construction default, so a property that the
    // loader skipped would fail its check.
    const TGradientLabel& l = *ui.GradientLabel2;
    EXPECT_EQ(l.ColorTo(), platform::clBtnHighlight);
    EXPECT_EQ(l.EllipsType(), L::etPathEllips);
    EXPECT_EQ(l.GradientType(), L::gtCenterLine);
    EXPECT_EQ(l.Indent(), 5);
    EXPECT_EQ(l.LineWidth(), 3);
    EXPECT_TRUE(l.TransparentText());
    EXPECT_EQ(l.VAlignment(), L::vaBottom);
    // A colour of its own goes together with ParentColor being false, unlike the inherited colour
    // of the first label.
    EXPECT_EQ(l.Color(), platform::MakeColor(0, 255, 0));
    EXPECT_FALSE(l.ParentColor());
    EXPECT_TRUE(l.Transparent());
    EXPECT_FALSE(l.ShowAccelChar());
    EXPECT_EQ(l.Layout(), L::tlCenter);
    EXPECT_EQ(l.Alignment(), L::taLeftJustify);  // the form leaves it alone
}

}  // namespace
