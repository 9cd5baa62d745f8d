#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/model/ConsoleText.h"
#include "tests/console/WrapReference.h"
#include "tests/support/WholeText.h"

namespace {

using namespace std::string_literals;
using Move = ConsoleText::Move;

// Every byte 1 pixel wide, tab stops every 4: widths read as byte counts.
AdvanceTable UnitTable() {
    AdvanceTable t;
    t.advance.fill(1);
    t.tabStop = 4;
    return t;
}

ConsoleText Model(int width = 1000, AdvanceTable table = UnitTable(),
                  ConsoleText::Limits limits = {}) {
    ConsoleText m(limits);
    m.SetAdvances(table);
    m.SetWrapWidth(width);
    return m;
}

void Put(ConsoleText& m, const std::string& bytes) {
    m.Append(bytes.data(), bytes.size());
}

std::string Str(const QByteArray& b) {
    return std::string(b.constData(), std::size_t(b.size()));
}

std::vector<std::string> Lines(const ConsoleText& m) {
    std::vector<std::string> lines;
    for (qint64 i = 0; i < m.LineCount(); ++i) {
        lines.push_back(Str(m.Line(i)));
    }
    return lines;
}

// --- Line breaks -----------------------------------------------------------

struct BreakCase {
    const char* name;
    std::vector<std::string> chunks;  // appended one after another
    std::vector<std::string> lines;   // display lines, wide console
};

void PrintTo(const BreakCase& c, std::ostream* os) {
    *os << c.name;
}

class Breaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(Breaks, OnlyTheCrLfPairBreaksWhereverTheChunksSplit) {
    const BreakCase& c = GetParam();
    ConsoleText m = Model();
    std::string all;
    for (const std::string& chunk : c.chunks) {
        Put(m, chunk);
        all += chunk;
    }
    EXPECT_EQ(Lines(m), c.lines);
    EXPECT_EQ(Str(testsupport::WholeText(m)), all);
    // Once whole, the same text in one piece lays out the same.
    ConsoleText whole = Model();
    Put(whole, all);
    EXPECT_EQ(Lines(whole), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Model, Breaks,
    ::testing::Values(BreakCase{"Empty", {}, {}},
                      BreakCase{"PairInOneChunk", {"ab\r\ncd"}, {"ab", "cd"}},
                      BreakCase{"PairSplitAcrossChunks", {"ab\r", "\ncd"}, {"ab", "cd"}},
                      BreakCase{"PairSplitAloneInChunks", {"ab", "\r", "\n", "cd"}, {"ab", "cd"}},
                      BreakCase{"EndingInPairHasNoTrailingEmptyLine", {"ab\r\n"}, {"ab"}},
                      BreakCase{"EndingInSplitPair", {"ab\r", "\n"}, {"ab"}},
                      BreakCase{"OnlyBreaks", {"\r\n\r\n"}, {"", ""}},
                      BreakCase{"LoneCrIsNoBreak", {"ab\rcd"}, {"ab\rcd"}},
                      BreakCase{"LoneCrAtEndThenOtherByte", {"ab\r", "cd"}, {"ab\rcd"}},
                      BreakCase{"LoneCrAtEnd", {"ab\r"}, {"ab\r"}},
                      BreakCase{"LoneLfIsNoBreak", {"ab\ncd"}, {"ab\ncd"}},
                      BreakCase{"LfCrIsNoBreak", {"a\n\r", "b"}, {"a\n\rb"}},
                      BreakCase{"CrCrLf", {"ab\r", "\r\n"}, {"ab\r"}},
                      BreakCase{"CrThenCrLfSplit", {"ab\r", "\r", "\nx"}, {"ab\r", "x"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Arriving bytes and the reader's place ----------------------------------

// Wherever the reader has put the caret or the selection, the bytes go to the
// end, and the caret, the anchor and the selected text stay as they were.
struct ArrivalCase {
    const char* name;
    std::string text;  // already there
    qint64 anchor;     // where the reader left the selection
    qint64 caret;
    std::vector<std::string> chunks;  // then received, one after another
    std::vector<std::string> lines;   // display lines at width 3
};

void PrintTo(const ArrivalCase& c, std::ostream* os) {
    *os << c.name;
}

class Arrival : public ::testing::TestWithParam<ArrivalCase> {};

TEST_P(Arrival, BytesGoToTheEndAndTheSelectionStays) {
    const ArrivalCase& c = GetParam();
    ConsoleText m = Model(3);  // narrow: appends re-wrap across several lines
    Put(m, c.text);
    m.SetSelection(c.anchor, c.caret);
    const qint64 anchor = m.Anchor();
    const qint64 caret = m.Caret();
    const std::string selected = Str(m.SelectedText());
    std::string all = c.text;
    for (const std::string& chunk : c.chunks) {
        Put(m, chunk);
        all += chunk;
        EXPECT_EQ(m.Anchor(), anchor) << "after \"" << chunk << '"';
        EXPECT_EQ(m.Caret(), caret) << "after \"" << chunk << '"';
        EXPECT_EQ(Str(m.SelectedText()), selected) << "after \"" << chunk << '"';
    }
    EXPECT_EQ(Str(testsupport::WholeText(m)), all);
    EXPECT_EQ(Lines(m), c.lines);
    const std::vector<qint64> expected =
        ReferenceLineStarts(all, UnitTable(), 3, ConsoleText::Limits{}.maxLine);
    ASSERT_EQ(m.LineCount(), qint64(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m.LineStart(qint64(i)), expected[i]) << "line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Model, Arrival,
    ::testing::Values(
        ArrivalCase{"CaretInTheMiddle", "abcdef", 3, 3, {"XY"}, {"abc", "def", "XY"}},
        ArrivalCase{"CaretAtTheStart", "abcdef", 0, 0, {"XY", "Z"}, {"abc", "def", "XYZ"}},
        ArrivalCase{"SelectionInTheMiddle", "abcdef", 1, 4, {"Z"}, {"abc", "def", "Z"}},
        ArrivalCase{"BackwardSelection", "abcdef", 4, 1, {"Z"}, {"abc", "def", "Z"}},
        ArrivalCase{"WholeTextSelected", "ab\r\ncd", 0, 6, {"x"}, {"ab", "cdx"}},
        // A selection that ends at the end does not grow with the text.
        ArrivalCase{"SelectionToTheEnd", "abc", 1, 3, {"de", "f"}, {"abc", "def"}},
        ArrivalCase{"CaretAtTheEnd", "ab", 2, 2, {"x\r", "\ny"}, {"abx", "y"}},
        // The LF that comes turns the CR before the caret into a break; the
        // caret stays between the two, and the selection keeps its CR.
        ArrivalCase{"SelectionEndingAfterACr", "a b\r", 2, 4, {"\nc"}, {"a b", "c"}},
        ArrivalCase{"BeforeALoneLf", "AB\nCD", 2, 2, {"X\r", "\nY"}, {"AB\n", "CDX", "Y"}},
        ArrivalCase{
            "OtherBytesBetweenCrAndLf", "AB", 1, 1, {"X\r", "Z", "\r", "\n"}, {"ABX", "\rZ"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A caret left at the end after a CR stands between the CR and the LF once
// the LF comes: it is shown at the end of its line, and keys move it from
// there.
TEST(ConsoleText, CaretBetweenCrAndLfIsAtTheEndOfItsLine) {
    struct Case {
        const char* name;
        Move move;
        bool extend;
        qint64 anchor;
        qint64 caret;
    };
    // "ABX\r\nCD": line 0 "ABX" (0-2, break 3-4), line 1 "CD" (5-6).
    for (const Case& c :
         {Case{"Left", Move::Left, false, 2, 2}, Case{"Right", Move::Right, false, 5, 5},
          Case{"ShiftLeft", Move::Left, true, 3, 2}, Case{"ShiftRight", Move::Right, true, 3, 5},
          Case{"Home", Move::LineStart, false, 0, 0}, Case{"End", Move::LineEnd, false, 3, 3},
          Case{"Down", Move::Down, false, 7, 7}, Case{"Up", Move::Up, false, 3, 3},
          Case{"WordLeft", Move::WordLeft, false, 0, 0},
          Case{"WordRight", Move::WordRight, false, 5, 5}}) {
        ConsoleText m = Model();
        Put(m, "ABX\r");
        m.SetSelection(4, 4);
        Put(m, "\nCD");
        ASSERT_EQ(m.Caret(), 4);
        EXPECT_FALSE(m.HasSelection());
        EXPECT_EQ(m.LineOf(m.Caret(), m.CaretAtLineEnd()), 0);
        EXPECT_EQ(m.XOf(0, m.Caret()), 3);
        m.MoveCaret(c.move, c.extend);
        EXPECT_EQ(m.Anchor(), c.anchor) << c.name;
        EXPECT_EQ(m.Caret(), c.caret) << c.name;
    }
}

TEST(ConsoleText, CaretAndSelectionNeverStandInsideAPair) {
    ConsoleText m = Model();
    Put(m, "ab\r\ncd");
    m.SetSelection(3, 3);
    EXPECT_EQ(m.Caret(), 4);
    m.SetSelection(3, 1);
    EXPECT_EQ(m.Anchor(), 4);
    EXPECT_EQ(m.Caret(), 1);
    m.SetSelection(2, 2);
    m.MoveCaret(Move::Right, false);
    EXPECT_EQ(m.Caret(), 4);
    m.MoveCaret(Move::Left, false);
    EXPECT_EQ(m.Caret(), 2);
    m.SetSelection(0, 4);
    m.MoveCaret(Move::Left, true);
    EXPECT_EQ(m.Caret(), 2);
}

TEST(ConsoleText, ClearEmptiesTextLinesAndCaret) {
    ConsoleText m = Model();
    Put(m, "one\r\ntwo\r");
    m.SetSelection(1, 3);
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.LineCount(), 0);
    EXPECT_EQ(m.Caret(), 0);
    EXPECT_FALSE(m.HasSelection());
    EXPECT_TRUE(testsupport::WholeText(m).isEmpty());
    // The CR before the clear is gone: this LF has nothing to pair with.
    Put(m, "\nx");
    EXPECT_EQ(Lines(m), std::vector<std::string>{"\nx"});
    EXPECT_EQ(m.Caret(), 0);
}

TEST(ConsoleText, EveryByteValueSurvivesInEveryChunking) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(char(b));
    }
    all += all;  // each value twice, CR LF among them
    for (std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(50), all.size()}) {
        ConsoleText m = Model(40, UnitTable(), ConsoleText::Limits{16, 4, 0x7fffffff});
        for (std::size_t i = 0; i < all.size(); i += chunk) {
            Put(m, all.substr(i, chunk));
        }
        EXPECT_EQ(Str(m.Mid(0, m.Size())), all) << "chunk " << chunk;
        EXPECT_EQ(Str(testsupport::WholeText(m)), all) << "chunk " << chunk;
        // Displayed lines (breaks aside) add up to the text.
        std::string shown;
        for (qint64 i = 0; i < m.LineCount(); ++i) {
            shown += Str(m.Line(i));
            if (m.LineEndsWithBreak(i)) {
                shown += "\r\n";
            }
        }
        EXPECT_EQ(shown, all) << "chunk " << chunk;
    }
}

TEST(ConsoleText, LineIsReadWithAtMost4096Bytes) {
    struct Case {
        std::string text;
        std::size_t expected;
    };
    const std::string x4096(4096, 'x');
    for (const Case& c :
         {Case{x4096, 4096}, Case{x4096 + "y", 4096}, Case{x4096 + "\r\n", 4096},
          Case{std::string(4095, 'x') + "\r\n", 4095}, Case{std::string(10000, 'x'), 4096}}) {
        ConsoleText m = Model(1 << 20);
        Put(m, c.text);
        ASSERT_EQ(m.LineCount(), 1);
        const std::string line = Str(m.Line(0));
        EXPECT_EQ(line.size(), c.expected);
        EXPECT_EQ(line, c.text.substr(0, c.expected));
    }
}

// --- Word wrap -------------------------------------------------------------

struct WrapCase {
    const char* name;
    int width;
    std::string text;
    std::vector<std::string> lines;
};

// 'W' is 3 pixels, a lone CR 2, everything else 1; tab stops every 4.
AdvanceTable WrapTable() {
    AdvanceTable t = UnitTable();
    t.advance['W'] = 3;
    t.advance['\r'] = 2;
    return t;
}

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

class Wraps : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wraps, GreedyLikeTheEditControl) {
    const WrapCase& c = GetParam();
    ConsoleText m = Model(c.width, WrapTable());
    Put(m, c.text);
    EXPECT_EQ(Lines(m), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Model, Wraps,
    ::testing::Values(
        WrapCase{"BreaksAfterBlanks", 6, "aaa bbb ccc", {"aaa ", "bbb ", "ccc"}},
        WrapCase{"WordMovesDownWhole", 5, "ab cdefg", {"ab ", "cdefg"}},
        WrapCase{"LongWordCutWhereItStopsFitting", 4, "abcdefghij", {"abcd", "efgh", "ij"}},
        WrapCase{"LongWordAfterShortOne", 5, "ab cdefghijk", {"ab ", "cdefg", "hijk"}},
        WrapCase{"BlanksHangPastTheEdge", 4, "aaaa    bbbb", {"aaaa    ", "bbbb"}},
        WrapCase{"LineOfBlanksIsOneLine", 4, std::string(10, ' '), {std::string(10, ' ')}},
        WrapCase{"BlanksThenWord", 4, "      ab", {"      ", "ab"}},
        WrapCase{"LeadingBlanksKeptWithWord", 5, "  ab cd", {"  ab ", "cd"}},
        WrapCase{"TabFits", 5, "a\tb", {"a\tb"}},
        WrapCase{"TabIsABreakChance", 4, "a\tb", {"a\t", "b"}},
        WrapCase{"TabStopsCountFromTheLineStart", 6, "abcde f\tg", {"abcde ", "f\tg"}},
        WrapCase{"BreakResetsTheLine", 3, "abc\r\nde", {"abc", "de"}},
        WrapCase{"BreakNeverWraps", 3, "abc\r\n", {"abc"}},
        WrapCase{"WideGlyph", 3, "aW", {"a", "W"}},
        WrapCase{"GlyphWiderThanTheLine", 2, "WW", {"W", "W"}},
        WrapCase{"LoneCrTakesItsPictureWidth", 4, "ab\rc", {"ab\r", "c"}},
        WrapCase{"LoneCrAtEndWrapsAsAPicture", 3, "abc\r", {"abc", "\r"}},
        WrapCase{"ExactFit", 3, "abc def", {"abc ", "def"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An LF that comes after a CR turns the CR from a lone one (a picture that
// may not fit) into a break, which changes the wrap of lines above the CR's.
TEST(ConsoleText, LfAfterACrRewrapsTheLinesBeforeTheCr) {
    struct Case {
        const char* name;
        std::string text;
        std::string then;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    // At width 3 the lone CR (2 pixels) does not fit after "bc", so " " ends
    // line 0 and the CR starts line 2; as a break it fits anywhere.
    for (const Case& c :
         {Case{"LfAndMore", " bc\r", "\nX", {" ", "bc", "\r"}, {" bc", "X"}},
          Case{"LfAlone", " bc\r", "\n", {" ", "bc", "\r"}, {" bc"}},
          Case{"OtherByteFirst", " bc\r", "X\n", {" ", "bc", "\r"}, {" ", "bc", "\rX", "\n"}}}) {
        ConsoleText m = Model(3, WrapTable());
        Put(m, c.text);
        EXPECT_EQ(Lines(m), c.before) << c.name;
        Put(m, c.then);
        EXPECT_EQ(Lines(m), c.after) << c.name;
    }
}

TEST(ConsoleText, FinalCrThatWrappedJoinsTheLfThatFollows) {
    ConsoleText m = Model(3, WrapTable());
    Put(m, "abc\r");
    EXPECT_EQ(Lines(m), (std::vector<std::string>{"abc", "\r"}));
    Put(m, "\n");
    EXPECT_EQ(Lines(m), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(m.CaretLineCount(), 2);
    EXPECT_EQ(m.LineOf(m.Size()), 1);
}

TEST(ConsoleText, OverlongLinesAreCut) {
    ConsoleText m = Model(4, UnitTable(), ConsoleText::Limits{16, 4, 10});
    Put(m, std::string(25, ' '));
    EXPECT_EQ(Lines(m), (std::vector<std::string>{std::string(10, ' '), std::string(10, ' '),
                                                  std::string(5, ' ')}));
}

TEST(ConsoleText, WidthChangeRewraps) {
    ConsoleText m = Model(100);
    Put(m, "aaa bbb ccc");
    EXPECT_EQ(m.LineCount(), 1);
    m.SetWrapWidth(4);
    EXPECT_EQ(Lines(m), (std::vector<std::string>{"aaa ", "bbb ", "ccc"}));
    m.SetWrapWidth(8);
    EXPECT_EQ(Lines(m), (std::vector<std::string>{"aaa bbb ", "ccc"}));
}

// --- The reader and arriving bytes, at random ------------------------------

// Random reader actions (clicks and selections anywhere, every key move with
// and without Shift, a double-click's word, Ctrl+A) interleaved with appends,
// width changes and clears, in small blocks and leaves. The text is exactly
// the bytes sent, in order; an append moves neither the caret nor the anchor,
// and the selection keeps its text; the display lines are those of a wrap
// from scratch after every step. The alphabet is heavy in blanks, CR and LF so
// that pairs meet and split in every way, across appends too.
TEST(ConsoleText, ReaderActionsNeverTouchTheBytesThatArrive) {
    const char alphabet[] = "aaaaabbbbW  \t\r\r\n\n\x01\xa5";
    AdvanceTable table = WrapTable();
    table.tabStop = 3;
    for (unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        const qint64 maxLine = seed == 3 ? 9 : ConsoleText::Limits{}.maxLine;
        ConsoleText::Limits limits{32, 4, maxLine};
        limits.wordScan = seed == 2 ? 5 : limits.wordScan;
        ConsoleText m(limits);
        m.SetAdvances(table);
        int width = 7;
        m.SetWrapWidth(width);
        std::string sent;
        for (int step = 0; step < 3000; ++step) {
            const std::string where =
                "seed " + std::to_string(seed) + " step " + std::to_string(step);
            const int op = int(rng() % 20);
            const qint64 size = qint64(sent.size());
            if (op < 9) {
                std::string bytes(rng() % 20, ' ');
                for (char& c : bytes) {
                    c = alphabet[rng() % (sizeof alphabet - 1)];
                }
                const qint64 anchor = m.Anchor();
                const qint64 caret = m.Caret();
                const QByteArray selected = m.SelectedText();
                Put(m, bytes);
                sent += bytes;
                ASSERT_EQ(m.Anchor(), anchor) << where;
                ASSERT_EQ(m.Caret(), caret) << where;
                ASSERT_EQ(m.SelectedText(), selected) << where;
            } else if (op < 12) {
                const qint64 a = qint64(rng() % std::size_t(size + 1));
                const qint64 b = rng() % 2 == 0 ? a : qint64(rng() % std::size_t(size + 1));
                m.SetSelection(a, b, rng() % 4 == 0);
            } else if (op < 16) {
                m.MoveCaret(static_cast<Move>(rng() % 12), rng() % 2 == 0, 1 + rng() % 4);
            } else if (op == 16) {
                m.SelectWordAt(qint64(rng() % std::size_t(size + 1)));
            } else if (op == 17) {
                m.SelectAll();
            } else if (op == 18) {
                width = 1 + int(rng() % 12);
                m.SetWrapWidth(width);
            } else if (rng() % 8 == 0) {
                m.Clear();
                sent.clear();
            }
            ASSERT_LE(m.SelEnd(), m.Size()) << where;
            ASSERT_EQ(Str(testsupport::WholeText(m)), sent) << where;
            ExpectLayout(m, sent, table, width, maxLine, step);
            if (HasFatalFailure()) {
                ADD_FAILURE() << where;
                return;
            }
            // Appending from the saved end state gives what a fresh wrap gives.
            if (step % 250 == 0) {
                m.SetWrapWidth(width + 1);
                m.SetWrapWidth(width);
                ExpectLayout(m, sent, table, width, maxLine, step);
            }
        }
    }
}

// --- Caret moves and hit tests -------------------------------------------

struct MoveCase {
    const char* name;
    std::string text;
    int width;
    qint64 anchor;
    qint64 caret;
    std::vector<Move> moves;
    bool extend;
    qint64 anchorAfter;
    qint64 caretAfter;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class Moves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Moves, KeysMoveTheCaretAsExpected) {
    const MoveCase& c = GetParam();
    ConsoleText m = Model(c.width);
    Put(m, c.text);
    m.SetSelection(c.anchor, c.caret);
    for (Move move : c.moves) {
        m.MoveCaret(move, c.extend, 2);
    }
    EXPECT_EQ(m.Anchor(), c.anchorAfter);
    EXPECT_EQ(m.Caret(), c.caretAfter);
}

// "aaa bbb ccc" at width 4 shows "aaa ", "bbb ", "ccc".
INSTANTIATE_TEST_SUITE_P(
    Model, Moves,
    ::testing::Values(
        MoveCase{"RightStepsOverAPair", "ab\r\ncd", 100, 2, 2, {Move::Right}, false, 4, 4},
        MoveCase{"LeftStepsOverAPair", "ab\r\ncd", 100, 4, 4, {Move::Left}, false, 2, 2},
        MoveCase{
            "LeftCollapsesSelectionToItsStart", "abcdef", 100, 1, 4, {Move::Left}, false, 1, 1},
        MoveCase{
            "RightCollapsesSelectionToItsEnd", "abcdef", 100, 4, 1, {Move::Right}, false, 4, 4},
        MoveCase{"ShiftRightExtends", "abcdef", 100, 1, 1, {Move::Right, Move::Right}, true, 1, 3},
        MoveCase{"HomeGoesToTheDisplayLineStart",
                 "aaa bbb ccc",
                 4,
                 6,
                 6,
                 {Move::LineStart},
                 false,
                 4,
                 4},
        MoveCase{"EndStopsBeforeTheBreak", "abc\r\ndef", 100, 1, 1, {Move::LineEnd}, false, 3, 3},
        MoveCase{"EndOfSoftLine", "aaa bbb ccc", 4, 5, 5, {Move::LineEnd}, false, 8, 8},
        MoveCase{"EndThenHomeStaysOnTheLine",
                 "aaa bbb ccc",
                 4,
                 5,
                 5,
                 {Move::LineEnd, Move::LineStart},
                 false,
                 4,
                 4},
        MoveCase{"DownKeepsTheColumn", "aaa bbb ccc", 4, 1, 1, {Move::Down}, false, 5, 5},
        MoveCase{"DownToShorterLineThenBack",
                 "abcdef\r\nx\r\nabcdef",
                 100,
                 4,
                 4,
                 {Move::Down, Move::Down},
                 false,
                 15,
                 15},
        MoveCase{"UpAtTopStays", "abc\r\ndef", 100, 1, 1, {Move::Up}, false, 1, 1},
        MoveCase{"DownOntoTheEmptyLastLine", "abc\r\n", 100, 1, 1, {Move::Down}, false, 5, 5},
        MoveCase{
            "PageDownByPage", "a\r\nb\r\nc\r\nd\r\ne", 100, 0, 0, {Move::PageDown}, false, 6, 6},
        MoveCase{"PageUpByPage", "a\r\nb\r\nc\r\nd\r\ne", 100, 12, 12, {Move::PageUp}, false, 6, 6},
        MoveCase{"CtrlEndAndExtend", "ab\r\ncd", 100, 1, 1, {Move::TextEnd}, true, 1, 6},
        MoveCase{"CtrlHome", "ab\r\ncd", 100, 5, 5, {Move::TextStart}, false, 0, 0},
        MoveCase{"WordRight", "ab  cd ef", 100, 0, 0, {Move::WordRight}, false, 4, 4},
        MoveCase{"WordLeft", "ab  cd ef", 100, 6, 6, {Move::WordLeft}, false, 4, 4},
        MoveCase{"WordRightStopsAtBreak",
                 "ab\r\ncd",
                 100,
                 0,
                 0,
                 {Move::WordRight, Move::WordRight},
                 false,
                 4,
                 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleText, EndOfSoftLineBelongsToTheUpperLine) {
    ConsoleText m = Model(4);
    Put(m, "aaa bbb ccc");
    m.SetSelection(5, 5);
    m.MoveCaret(Move::LineEnd, false);
    EXPECT_TRUE(m.CaretAtLineEnd());
    EXPECT_EQ(m.LineOf(m.Caret(), m.CaretAtLineEnd()), 1);
    EXPECT_EQ(m.LineOf(m.Caret()), 2);
    EXPECT_EQ(m.XOf(1, m.Caret()), 4);
}

TEST(ConsoleText, SelectWordAt) {
    struct Case {
        qint64 pos;
        qint64 from;
        qint64 to;
    };
    ConsoleText m = Model();
    Put(m, "ab  cde\r\nfg");  // 0 a, 2-3 blanks, 4-6 cde, 7-8 break, 9-10 fg
    for (const Case& c : {Case{1, 0, 2}, Case{2, 2, 4}, Case{5, 4, 7}, Case{7, 4, 7},
                          Case{10, 9, 11}, Case{11, 9, 11}}) {
        m.SelectWordAt(c.pos);
        EXPECT_EQ(m.SelStart(), c.from) << "at " << c.pos;
        EXPECT_EQ(m.SelEnd(), c.to) << "at " << c.pos;
    }
}

// A word move, and the word a double-click selects, look a bounded way: a
// word longer than that ends where the look ends, and the next move goes on
// from there.
TEST(ConsoleText, WordMovesAndTheDoubleClickedWordLookABoundedWay) {
    ConsoleText::Limits limits;
    limits.wordScan = 4;
    ConsoleText m(limits);
    Put(m, "abcdefghij klm\r\nxy");  // 0-9 the long word, 10 blank, 11-13 klm, 16-17 xy
    struct Case {
        const char* name;
        qint64 from;
        std::vector<Move> moves;
        std::vector<qint64> stops;
    };
    for (const Case& c :
         {Case{"WordLeftFromTheEndOfTheLongWord",
               10,
               {Move::WordLeft, Move::WordLeft, Move::WordLeft},
               {6, 2, 0}},
          Case{"WordRightThroughTheLongWord",
               0,
               {Move::WordRight, Move::WordRight, Move::WordRight, Move::WordRight},
               {4, 8, 11, 14}},
          Case{"ShortWordsAsEver", 13, {Move::WordLeft, Move::WordRight}, {11, 14}}}) {
        m.SetSelection(c.from, c.from);
        for (std::size_t k = 0; k < c.moves.size(); ++k) {
            m.MoveCaret(c.moves[k], false);
            EXPECT_EQ(m.Caret(), c.stops[k]) << c.name << " move " << k;
        }
    }
    m.SelectWordAt(5);
    EXPECT_EQ(m.SelStart(), 1);
    EXPECT_EQ(m.SelEnd(), 9);
    m.SelectWordAt(12);
    EXPECT_EQ(m.SelectedText(), QByteArray("klm"));
}

TEST(ConsoleText, PositionAtAndXOfFollowTheAdvances) {
    AdvanceTable t = UnitTable();
    t.advance['a'] = 4;
    t.advance['b'] = 10;
    ConsoleText m = Model(100, t);
    Put(m, "ab\ta\r\nx");
    // a: 0-4, b: 4-14, tab: 14-16 (stops every 4), a: 16-20.
    EXPECT_EQ(m.XOf(0, 0), 0);
    EXPECT_EQ(m.XOf(0, 1), 4);
    EXPECT_EQ(m.XOf(0, 2), 14);
    EXPECT_EQ(m.XOf(0, 3), 16);
    EXPECT_EQ(m.XOf(0, 4), 20);
    EXPECT_EQ(m.XOf(0, 6), 20);  // past the break: the line's end
    struct Case {
        int x;
        qint64 pos;
    };
    for (const Case& c : {Case{-5, 0}, Case{1, 0}, Case{2, 1}, Case{8, 1}, Case{9, 2}, Case{17, 3},
                          Case{19, 4}, Case{500, 4}}) {
        EXPECT_EQ(m.PositionAt(0, c.x), c.pos) << "x " << c.x;
    }
    EXPECT_EQ(m.PositionAt(1, 0), 6);
}

}  // namespace
