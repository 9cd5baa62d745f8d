// How DrawTextEx splits, shortens and places text, with a font whose every
// character is 10 pixels wide and whose lines are 13 pixels high.
#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "platform/gui/TextFormat.h"

namespace {

using namespace platform;

constexpr int kLineHeight = 13;

// Stands in for font metrics, so that widths can be worked out by hand and do not depend on the
// fonts installed: "abc" is 30.
int FixedAdvance(const QString& s) {
    return 10 * int(s.size());
}

// Supplies the fixed line height and advance. The rectangle is a reference because DT_CALCRECT
// writes the bounds back into it.
TextBlock Format(const QString& text, TRect& rect, unsigned format) {
    return FormatText(text, rect, format, kLineHeight, FixedAdvance);
}

// Keeps the texts alone, so that a case about splitting does not depend on where the lines are
// placed.
QStringList Texts(const TextBlock& block) {
    QStringList texts;
    for (const TextLine& line : block.lines) {
        texts << line.text;
    }
    return texts;
}

// The text is as the caller writes it, with markers and breaks; the lines are as drawn, with both
// resolved.
struct LinesCase {
    const char* name;
    const char16_t* text;
    unsigned format;
    int rectWidth;
    QStringList lines;
};

// Prints the case's name, which also ends the test's name, in place of raw bytes.
void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.name;
}

class Lines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(Lines, SplitAndShortened) {
    const LinesCase& c = GetParam();
    // Width is what wrapping and shortening depend on in these cases, so the height is the same
    // for all.
    TRect rect{0, 0, c.rectWidth, 100};
    EXPECT_EQ(Texts(Format(QString::fromUtf16(c.text), rect, c.format)), c.lines);
}

// An exact fit counts: "aa bb" is 50 wide and stays whole in 50. For an ellipsis the dots take 30,
// so 60 leaves three letters, "abc...". A path keeps its last part: "\file.txt" is 90 and the dots
// 30, which leaves 30 of 150 for "c:\"; if that part is too wide, it still stays whole. Prefixes
// are resolved before measuring, so "&&&&abcdefgh" counts as ten characters and is cut to
// "&&a...".
INSTANTIATE_TEST_SUITE_P(
    Table, Lines,
    ::testing::Values(
        // prefixes
        LinesCase{"prefix_removed", u"&File", DT_SINGLELINE, 200, {"File"}},
        LinesCase{"double_ampersand", u"R&&D", DT_SINGLELINE, 200, {"R&D"}},
        LinesCase{"final_lone_marker", u"ab&", DT_SINGLELINE, 200, {"ab"}},
        LinesCase{"no_prefix_keeps_all", u"R&D&&x&", DT_SINGLELINE | DT_NOPREFIX, 200, {"R&D&&x&"}},
        // line breaks
        LinesCase{"breaks_crlf_cr_lf", u"a\r\nb\rc\nd", DT_LEFT, 200, {"a", "b", "c", "d"}},
        LinesCase{"empty_line_kept", u"a\n\nb", DT_LEFT, 200, {"a", "", "b"}},
        LinesCase{"single_line_shows_breaks_as_blanks", u"a\r\nb", DT_SINGLELINE, 200, {"a  b"}},
        LinesCase{"single_line_wins_over_word_break",
                  u"aa bb cc",
                  DT_SINGLELINE | DT_WORDBREAK,
                  30,
                  {"aa bb cc"}},
        LinesCase{"no_word_break_no_wrap", u"aa bb cc", DT_LEFT, 30, {"aa bb cc"}},
        LinesCase{"empty_text_has_no_line", u"", DT_LEFT, 200, {}},
        // word breaks
        LinesCase{"wraps_between_words", u"aa bb cc", DT_WORDBREAK, 50, {"aa bb", "cc"}},
        LinesCase{"long_word_stands_alone", u"aaaaaaa bb", DT_WORDBREAK, 50, {"aaaaaaa", "bb"}},
        LinesCase{
            "long_word_after_others", u"a bbbbbbb c", DT_WORDBREAK, 50, {"a", "bbbbbbb", "c"}},
        LinesCase{"blanks_at_break_dropped", u"aa   bb", DT_WORDBREAK, 30, {"aa", "bb"}},
        LinesCase{"leading_blanks_kept", u"  aa bb", DT_WORDBREAK, 40, {"  aa", "bb"}},
        LinesCase{"hard_and_soft_breaks", u"aa bb\ncc", DT_WORDBREAK, 30, {"aa", "bb", "cc"}},
        // ellipses
        LinesCase{"end_ellipsis", u"abcdefghij", DT_SINGLELINE | DT_END_ELLIPSIS, 60, {"abc..."}},
        LinesCase{"end_ellipsis_fits", u"abcdef", DT_SINGLELINE | DT_END_ELLIPSIS, 60, {"abcdef"}},
        LinesCase{
            "end_ellipsis_nothing_fits", u"abcdef", DT_SINGLELINE | DT_END_ELLIPSIS, 20, {"..."}},
        LinesCase{"path_ellipsis_keeps_last_part",
                  u"c:\\dir\\sub\\file.txt",
                  DT_SINGLELINE | DT_PATH_ELLIPSIS,
                  150,
                  {"c:\\...\\file.txt"}},
        LinesCase{"path_ellipsis_last_part_too_wide",
                  u"c:\\dir\\file.txt",
                  DT_SINGLELINE | DT_PATH_ELLIPSIS,
                  50,
                  {"...\\file.txt"}},
        LinesCase{"path_ellipsis_without_backslash",
                  u"abcdefghij",
                  DT_SINGLELINE | DT_PATH_ELLIPSIS,
                  60,
                  {"abc..."}},
        LinesCase{"ellipsis_per_line", u"abcdefgh\nab", DT_END_ELLIPSIS, 60, {"abc...", "ab"}},
        LinesCase{"ellipsis_after_prefixes",
                  u"&&&&abcdefgh",
                  DT_SINGLELINE | DT_END_ELLIPSIS,
                  60,
                  {"&&a..."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Prefix, MarksTheCharacterItPrecedes) {
    // The positions count characters of the line as drawn, not of the source: in "&&&x" the first
    // two make one "&" at 0 and the third marks x at 1.
    const struct {
        const char16_t* text;
        unsigned format;
        int rectWidth;
        // For the shortened path, "\file" takes 50 and the dots 30 of the 120, which leaves 40 for
        // "c:\d". The marked f then stands at 4 + 3 + 1 = 8.
        std::vector<int> underlined;
    } cases[] = {
        {u"&File", DT_SINGLELINE, 200, {0}},
        {u"R&&D", DT_SINGLELINE, 200, {}},
        {u"&&&x", DT_SINGLELINE, 200, {1}},
        {u"&a&b", DT_SINGLELINE, 200, {0, 1}},
        {u"&File", DT_SINGLELINE | DT_NOPREFIX, 200, {}},
        // the mark stays on its character when the path is shortened
        {u"c:\\dir\\sub\\&file", DT_SINGLELINE | DT_PATH_ELLIPSIS, 120, {8}},  // "c:\\d...\\file"
        // and goes with it when the end is cut off
        {u"abcdefg&h", DT_SINGLELINE | DT_END_ELLIPSIS, 60, {}},
    };
    for (const auto& c : cases) {
        TRect rect{0, 0, c.rectWidth, 20};
        const TextBlock block = Format(QString::fromUtf16(c.text), rect, c.format);
        // Asserted because the next check reads the first line, which would not be there in an
        // empty block.
        ASSERT_EQ(block.lines.size(), 1u);
        EXPECT_EQ(block.lines[0].underlined, c.underlined)
            << QString::fromUtf16(c.text).toStdString();
    }
}

// A rectangle given as left, top, right, bottom, and the top left corner expected for each line in
// order.
struct PlaceCase {
    const char* name;
    const char16_t* text;
    unsigned format;
    TRect rect;
    std::vector<std::pair<int, int>> positions;  // x, y of each line
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class Placement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(Placement, LinesSitWhereTheFlagsSay) {
    const PlaceCase& c = GetParam();
    // Format takes a reference, so the case is copied; comparing the copy afterwards shows that
    // the rectangle is written only when measuring is asked for.
    TRect rect = c.rect;
    const TextBlock block = Format(QString::fromUtf16(c.text), rect, c.format);
    std::vector<std::pair<int, int>> positions;
    for (const TextLine& line : block.lines) {
        positions.emplace_back(line.x, line.y);
    }
    EXPECT_EQ(positions, c.positions);
    EXPECT_EQ(rect, c.rect) << "drawing leaves the rectangle alone";
}

// "abc" is 30 wide, so centring in 100 leaves 70 and starts at 10 + 35 = 45; with 101 the half of
// 71 is rounded down to the same 35. Text wider than its rectangle sticks out on both sides: 20 -
// 30 is -10, so it starts at 10 - 5 = 5. Down the page, 40 - 13 leaves 27, so the middle is 5 + 13
// = 18 and the bottom 45 - 13 = 32. Right alignment works line by line: 100 - 40 = 60 and 100 - 20
// = 80.
INSTANTIATE_TEST_SUITE_P(
    Table, Placement,
    ::testing::Values(
        PlaceCase{"left_top", u"abc", DT_SINGLELINE, {10, 5, 110, 45}, {{10, 5}}},
        PlaceCase{"centre", u"abc", DT_SINGLELINE | DT_CENTER, {10, 5, 110, 45}, {{45, 5}}},
        PlaceCase{
            "centre_odd_space", u"abc", DT_SINGLELINE | DT_CENTER, {10, 5, 111, 45}, {{45, 5}}},
        PlaceCase{
            "centre_wider_text", u"abc", DT_SINGLELINE | DT_CENTER, {10, 5, 30, 45}, {{5, 5}}},
        PlaceCase{"centre_wins_over_right",
                  u"abc",
                  DT_SINGLELINE | DT_CENTER | DT_RIGHT,
                  {10, 5, 110, 45},
                  {{45, 5}}},
        PlaceCase{"right", u"abc", DT_SINGLELINE | DT_RIGHT, {10, 5, 110, 45}, {{80, 5}}},
        PlaceCase{"vcentre", u"abc", DT_SINGLELINE | DT_VCENTER, {10, 5, 110, 45}, {{10, 18}}},
        PlaceCase{"bottom", u"abc", DT_SINGLELINE | DT_BOTTOM, {10, 5, 110, 45}, {{10, 32}}},
        PlaceCase{"vcentre_wins_over_bottom",
                  u"abc",
                  DT_SINGLELINE | DT_VCENTER | DT_BOTTOM,
                  {10, 5, 110, 45},
                  {{10, 18}}},
        PlaceCase{"vertical_flags_need_single_line",
                  u"abc",
                  DT_WORDBREAK | DT_VCENTER | DT_BOTTOM,
                  {10, 5, 110, 45},
                  {{10, 5}}},
        PlaceCase{
            "lines_aligned_each", u"abcd\nab", DT_RIGHT, {0, 0, 100, 50}, {{60, 0}, {80, 13}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Left and top stay fixed, right follows the widest line and bottom the sum of the lines:
// "ab\nabcd" from (5, 7) gives 5 + 40 = 45 and 7 + 26 = 33. As a single line its break counts as a
// blank, so seven characters reach 75. Markers are not measured unless DT_NOPREFIX keeps them. An
// end ellipsis does not narrow the result, which is the full 100, and empty text shrinks the
// rectangle to its corner with height 0.
TEST(CalcRect, MovesRightAndBottomEdgesToBoundTheText) {
    const struct {
        const char16_t* text;
        unsigned format;
        TRect rect;
        TRect bounds;
        int height;
    } cases[] = {
        {u"abc", DT_CALCRECT, {5, 7, 200, 50}, {5, 7, 35, 20}, 13},
        {u"abc", DT_CALCRECT, {5, 7, 6, 8}, {5, 7, 35, 20}, 13},  // grows as well
        {u"ab\nabcd", DT_CALCRECT, {5, 7, 200, 50}, {5, 7, 45, 33}, 26},
        {u"ab\nabcd", DT_CALCRECT | DT_SINGLELINE, {5, 7, 200, 50}, {5, 7, 75, 20}, 13},
        {u"a&&b&c", DT_CALCRECT, {0, 0, 200, 50}, {0, 0, 40, 13}, 13},
        {u"a&&b&c", DT_CALCRECT | DT_NOPREFIX, {0, 0, 200, 50}, {0, 0, 60, 13}, 13},
        {u"aa bb cc", DT_CALCRECT | DT_WORDBREAK, {0, 0, 50, 50}, {0, 0, 50, 26}, 26},
        {u"abcdefghij",
         DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS,
         {0, 0, 50, 50},
         {0, 0, 100, 13},
         13},
        {u"", DT_CALCRECT, {5, 7, 200, 50}, {5, 7, 5, 7}, 0},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row, because measuring overwrites the rectangle.
        TRect rect = c.rect;
        const TextBlock block = Format(QString::fromUtf16(c.text), rect, c.format);
        // The flags are printed too, since some rows share a text and differ in flags.
        EXPECT_EQ(rect, c.bounds) << QString::fromUtf16(c.text).toStdString() << " " << c.format;
        EXPECT_EQ(block.height, c.height) << QString::fromUtf16(c.text).toStdString();
    }
}

}  // namespace
