// The search in the console, the view's half (ConsoleFind): the match found
// as the selection and in view, the order of the matches, the count, bytes
// that arrive meanwhile, ending a search, and the marks. The finder's
// threads are real; a gate (tests/support/FindGate.h) holds them where a
// test needs a search under way.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <utility>
#include <vector>

#include "console/view/Console.h"
#include "console/view/ConsoleAccessible.h"
#include "console/view/ConsoleFind.h"
#include "tests/support/FindGate.h"

namespace {

using Ranges = std::vector<std::pair<qint64, qint64>>;

// The console at the main window's size, and a line edit that has the focus,
// as the find dialog would.
class FindInConsole : public ::testing::Test {
protected:
    void SetUp() override {
        InstallConsoleAccessibility();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        console = new Console(window.get());
        console->setFixedSize(477, 210);
        other = new QLineEdit(window.get());
        layout->addWidget(console);
        layout->addWidget(other);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        other->setFocus();
    }
    void TearDown() override {
        gate.Release();
        if (console != nullptr) {
            Find().WaitIdle();
        }
        window.reset();
    }

    void Put(const QByteArray& bytes) { console->Append(bytes.constData(), bytes.size()); }
    // Lines "line 0" to "line n-1", and `marker` after the text of the lines
    // listed.
    void PutLines(int n, const std::vector<int>& marked = {}, const QByteArray& marker = {}) {
        QByteArray text;
        for (int i = 0; i < n; ++i) {
            text += "line " + QByteArray::number(i);
            if (std::find(marked.begin(), marked.end(), i) != marked.end()) {
                text += " " + marker;
            }
            text += "\r\n";
        }
        Put(text);
        console->Refresh();
    }
    ConsoleFind& Find() { return console->Find(); }
    // A search, and its answer (and its count) taken.
    void FindNow(const QByteArray& needle, FindDirection direction, bool matchCase = false,
                 bool wholeWords = false) {
        Find().Next({needle, matchCase, wholeWords}, direction);
        Find().WaitIdle();
    }
    std::pair<qint64, qint64> Selected() const {
        return {console->Model().SelStart(), console->Model().SelEnd()};
    }
    qint64 Where(const QByteArray& text, qint64 from = 0) const {
        QByteArray all = console->Model().Mid(0, console->Model().Size());
        return all.indexOf(text, from);
    }
    QImage Shot() const { return console->viewport()->grab().toImage(); }

    testsupport::FindGate gate;  // before the console, whose finder it holds
    std::unique_ptr<QWidget> window;
    Console* console = nullptr;
    QLineEdit* other = nullptr;
};

// --- The match as the selection ----------------------------------------------

struct ViewCase {
    const char* name;
    int line;         // the line that holds the match (of 1000); -1: the text ends with it
    bool scrolledUp;  // the view at the top first, not following the end
    bool following;   // the view follows the end afterwards
    bool moves;       // the view moves to show it
};

void PrintTo(const ViewCase& c, std::ostream* os) {
    *os << c.name;
}

class MatchInView : public FindInConsole, public ::testing::WithParamInterface<ViewCase> {};

// The match found becomes the selection, the caret at its end, and comes
// into view with kMatchContextLines above and below it; the view follows
// the end afterwards only when the caret is there; the focus stays where it
// was (the dialog keeps it).
TEST_P(MatchInView, IsSelectedAndShownWithLinesAroundIt) {
    const ViewCase& c = GetParam();
    PutLines(1000, {c.line}, "NEEDLE");
    if (c.line < 0) {
        Put("tail NEEDLE");
        console->Refresh();
    }
    console->Select(0, 0);
    console->ScrollToLine(c.scrolledUp ? 0 : console->Model().CaretLineCount());
    ASSERT_EQ(console->Following(), !c.scrolledUp);
    const qint64 top = console->TopLine();
    const QByteArray needle = "NEEDLE";
    const qint64 at = Where(needle);
    FindNow(needle, FindDirection::Down);
    ASSERT_TRUE(Find().Shown());
    EXPECT_EQ(Selected(), std::make_pair(at, at + needle.size()));
    EXPECT_EQ(console->Model().Caret(), at + needle.size());
    const qint64 line = console->Model().LineOf(at);
    const qint64 page = console->PageLines();
    EXPECT_GE(line, console->TopLine() +
                        (line >= Console::kMatchContextLines ? Console::kMatchContextLines : 0));
    const qint64 lastLine = console->Model().CaretLineCount() - 1;
    EXPECT_LE(line, console->TopLine() + page - 1 -
                        std::min<qint64>(Console::kMatchContextLines, lastLine - line));
    EXPECT_EQ(console->TopLine() != top, c.moves);
    EXPECT_EQ(console->Following(), c.following);
    EXPECT_TRUE(other->hasFocus());
    // Text that arrives stays out of view unless the view follows.
    const qint64 before = console->TopLine();
    PutLines(50);
    EXPECT_EQ(console->TopLine() == before, !c.following);
}

INSTANTIATE_TEST_SUITE_P(Console, MatchInView,
                         ::testing::Values(ViewCase{"FarAboveTheFollowedEnd", 300, false, false,
                                                    true},
                                           ViewCase{"FarBelowTheTop", 700, true, false, true},
                                           ViewCase{"NearTheTopLine", 1, true, false, false},
                                           ViewCase{"AtTheVeryEnd", -1, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Down goes on from the selection's end, up from its start, each wrapping
// once at the end of the text and saying so; nothing found tells with the
// text and leaves the selection.
TEST_F(FindInConsole, DownFromTheEndUpFromTheStartWrappingOnce) {
    Put("a X b X c X d");  // X at 2, 6, 10
    console->Select(0, 0);
    struct Step {
        FindDirection direction;
        qint64 start;
        bool wrapped;
    };
    constexpr auto kDown = FindDirection::Down;
    constexpr auto kUp = FindDirection::Up;
    const Step steps[] = {{kDown, 2, false}, {kDown, 6, false}, {kDown, 10, false},
                          {kDown, 2, true},  {kUp, 10, true},   {kUp, 6, false},
                          {kUp, 2, false},   {kUp, 10, true}};
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        FindNow("x", s.direction);
        ASSERT_TRUE(Find().Shown());
        EXPECT_EQ(Selected(), std::make_pair(s.start, s.start + 1));
        EXPECT_EQ(Find().Shown()->wrapped, s.wrapped);
        EXPECT_EQ(Find().Shown()->direction, s.direction);
    }

    QSignalSpy notFound(&Find(), &ConsoleFind::NotFound);
    FindNow("x", kDown, true);  // with its case: the text has capitals only
    EXPECT_FALSE(Find().Shown());
    EXPECT_FALSE(Find().Counted());
    ASSERT_EQ(notFound.count(), 1);
    EXPECT_EQ(notFound.at(0).at(0).toByteArray(), QByteArray("x"));
    EXPECT_EQ(Selected(), std::make_pair(qint64(10), qint64(11)));
}

// After a match is shown, the whole text's matches are counted, with those
// before the match; the count is of the match while it is the selection.
TEST_F(FindInConsole, TheCountHasEveryMatchAndThoseBeforeTheOneShown) {
    Put("ab ab ab ab ab");
    console->Select(4, 4);
    QSignalSpy changed(&Find(), &ConsoleFind::Changed);
    FindNow("ab", FindDirection::Down);
    ASSERT_TRUE(Find().Counted());
    EXPECT_EQ(Find().Counted()->matches, 5);
    EXPECT_EQ(Find().Counted()->before, 2);  // the match shown is the third
    EXPECT_TRUE(Find().ShownIsSelected());
    changed.clear();
    console->Select(0, 0);  // the reader clicks elsewhere
    EXPECT_FALSE(Find().ShownIsSelected());
    EXPECT_GE(changed.count(), 1);
    // Overlapping matches count each.
    console->Clear();
    Put("aaaa");
    FindNow("aa", FindDirection::Down);
    ASSERT_TRUE(Find().Counted());
    EXPECT_EQ(Find().Counted()->matches, 3);
}

// --- While bytes arrive, and ending a search ---------------------------------

// A search is of the text at its start: bytes that arrive while it runs are
// not in it, so the match it finds is one of the snapshot's (here the one it
// wraps to), and the next search finds what came after.
TEST_F(FindInConsole, AMatchFoundWhileBytesArriveIsInTheSnapshotAndTheNextFindsWhatCame) {
    Put("first NEEDLE, then more\r\n");
    const qint64 first = Where("NEEDLE");
    console->Select(console->Model().Size(), console->Model().Size());
    gate.Hold(1);
    Find().Next({"needle", false, false}, FindDirection::Down);
    gate.WaitHeld(1);
    for (int i = 0; i < 200; ++i) {
        Put("line " + QByteArray::number(i) + " with a needle in it\r\n");
    }
    const qint64 arrived = Where("needle");
    gate.Release();
    Find().WaitIdle();
    ASSERT_TRUE(Find().Shown());
    EXPECT_EQ(Find().Shown()->start, first);
    EXPECT_TRUE(Find().Shown()->wrapped);
    EXPECT_EQ(Selected(), std::make_pair(first, first + 6));
    // The count is of the same snapshot.
    ASSERT_TRUE(Find().Counted());
    EXPECT_EQ(Find().Counted()->matches, 1);

    FindNow("needle", FindDirection::Down);
    ASSERT_TRUE(Find().Shown());
    EXPECT_EQ(Find().Shown()->start, arrived);
    EXPECT_FALSE(Find().Shown()->wrapped);
    ASSERT_TRUE(Find().Counted());
    EXPECT_EQ(Find().Counted()->matches, 201);
}

enum class Ending { NewSearch, Cancel, Clear };

void PrintTo(Ending e, std::ostream* os) {
    *os << (e == Ending::NewSearch ? "a new search" : e == Ending::Cancel ? "Cancel" : "Clear");
}

class EndingASearch : public FindInConsole, public ::testing::WithParamInterface<Ending> {};

// A new search, Cancel (the dialog closed) and Clear end the search that
// runs: its answer is never taken, whatever it found.
TEST_P(EndingASearch, EndsTheRunningSearch) {
    PutLines(100, {10, 90}, "alpha beta");
    console->Select(0, 0);
    QSignalSpy notFound(&Find(), &ConsoleFind::NotFound);
    gate.Hold(1);
    Find().Next({"alpha", false, false}, FindDirection::Down);
    gate.WaitHeld(1);
    EXPECT_TRUE(Find().Searching());
    switch (GetParam()) {
        case Ending::NewSearch:
            console->Select(console->Model().Size(), console->Model().Size());
            Find().Next({"beta", false, false}, FindDirection::Up);  // search 2, held too
            break;
        case Ending::Cancel:
            Find().Cancel();
            break;
        case Ending::Clear:
            console->Clear();
            break;
    }
    EXPECT_EQ(Find().Searching(), GetParam() == Ending::NewSearch);
    gate.Release();
    Find().WaitIdle();
    EXPECT_FALSE(Find().Searching());
    EXPECT_EQ(notFound.count(), 0);
    if (GetParam() == Ending::NewSearch) {
        ASSERT_TRUE(Find().Shown());
        const qint64 beta = Where("beta", Where("line 90"));
        EXPECT_EQ(Selected(), std::make_pair(beta, beta + 4));
    } else {
        EXPECT_FALSE(Find().Shown());
        EXPECT_FALSE(console->Model().HasSelection());
    }
}

INSTANTIATE_TEST_SUITE_P(Console, EndingASearch,
                         ::testing::Values(Ending::NewSearch, Ending::Cancel, Ending::Clear),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Ending::NewSearch:
                                     return std::string("NewSearch");
                                 case Ending::Cancel:
                                     return std::string("Cancel");
                                 case Ending::Clear:
                                     break;
                             }
                             return std::string("Clear");
                         });

// Cancel and Clear end the count that follows a match too.
TEST_F(FindInConsole, CancelAndClearEndTheCount) {
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "Clear" : "Cancel");
        console->Clear();
        PutLines(100, {10, 90}, "alpha");
        console->Select(0, 0);
        // The finder numbers its searches and counts: the first search is
        // 1 and its count 2, the second 3 and its count 4.
        const std::uint64_t count = clear ? 4 : 2;
        gate.Hold(count);
        Find().Next({"alpha", false, false}, FindDirection::Down);
        // The answer comes to the event loop, and starts the count there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Find().Shown().has_value(); }));
        gate.WaitHeld(count);
        EXPECT_TRUE(Find().Counting());
        if (clear) {
            console->Clear();
        } else {
            Find().Cancel();
        }
        EXPECT_FALSE(Find().Counting());
        gate.Release();
        Find().WaitIdle();
        EXPECT_FALSE(Find().Counted());
    }
}

// --- Marks ---------------------------------------------------------------------

struct MarkCase {
    const char* name;
    QByteArray text;
    FindQuery query;
    qint64 from;
    qint64 to;
    Ranges marked;
};

void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << c.name;
}

class Marks : public FindInConsole, public ::testing::WithParamInterface<MarkCase> {};

// The marked ranges of a stretch of the text: every match that meets it,
// whole even where it runs past the stretch's ends, by the query's case and
// word rules (the bytes just outside a match looked at too).
TEST_P(Marks, AreTheMatchesThatMeetTheStretch) {
    const MarkCase& c = GetParam();
    Put(c.text);
    console->SetMarks(std::make_shared<const FindPattern>(c.query));
    EXPECT_EQ(console->MarkedIn(c.from, c.to), c.marked);
}

INSTANTIATE_TEST_SUITE_P(
    Console, Marks,
    ::testing::Values(
        MarkCase{"OverlappingMatchesJoin", "xaaaax", {"aa", false, false}, 0, 6, {{1, 5}}},
        MarkCase{"AcrossTheStretchsEdges",
                 "..abc..abc..",
                 {"abc", false, false},
                 3,
                 8,
                 {{2, 5}, {7, 10}}},
        MarkCase{"NoneThatOnlyTouches", "abc...abc", {"abc", false, false}, 3, 6, {}},
        MarkCase{"WholeWordsLookPastTheStretch",
                 "cat catalog cat",
                 {"cat", false, true},
                 0,
                 15,
                 {{0, 3}, {12, 15}}},
        MarkCase{"WholeWordsAtTheStretchsEdge", "xcat", {"cat", false, true}, 1, 4, {}},
        MarkCase{"CaseFoldedByTheCodePage",
                 "\xa3\xd3"
                 "D\x8f \xb3\xf3"
                 "d\x9f",
                 {"\xb3\xf3"
                  "d\x9f",
                  false, false},
                 0,
                 9,
                 {{0, 4}, {5, 9}}},
        MarkCase{"MatchCase",
                 "\xa3\xd3"
                 "D\x8f \xb3\xf3"
                 "d\x9f",
                 {"\xb3\xf3"
                  "d\x9f",
                  true, false},
                 0,
                 9,
                 {{5, 9}}},
        MarkCase{"ControlBytesAsTheyAre",
                 QByteArray("a\r\nb\0c", 6),
                 {QByteArray("\nb\0", 3), false, false},
                 0,
                 6,
                 {{2, 5}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Marks are painted where the matches in view are, in the mark colour, and
// nowhere else; the selected match shows as the selection; none without a
// pattern.
TEST_F(FindInConsole, MarksArePaintedOnTheMatchesInViewOnly) {
    PutLines(300, {5, 7, 8, 200}, "pomiar");
    const QColor mark = Console::MarkColour(console->palette());
    auto inside = [&](int x, int y, const Ranges& ranges) {
        for (const auto& [from, to] : ranges) {
            for (qint64 p = from; p < to; ++p) {
                if (console->CharacterRect(p).contains(x, y)) {
                    return true;
                }
            }
        }
        return false;
    };
    // Pixels of the mark colour in the ranges, and elsewhere but in the
    // selection (whose glyphs' edges blend the highlight with the text colour,
    // the mark colour among the blends).
    auto marked = [&](const QImage& image, const Ranges& ranges, int* outside) {
        const Ranges selected = {Selected()};
        int in = 0;
        *outside = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y) == mark) {
                    if (inside(x, y, ranges)) {
                        ++in;
                    } else if (!inside(x, y, selected)) {
                        ++*outside;
                    }
                }
            }
        }
        return in;
    };
    int outside = 0;
    EXPECT_EQ(marked(Shot(), {}, &outside), 0);
    EXPECT_EQ(outside, 0) << "marks without a pattern";

    Find().SetMarking(true);
    console->Select(0, 0);
    FindNow("POMIAR", FindDirection::Down);  // the one on line 5, selected
    const qint64 at5 = Where("pomiar");
    const qint64 at7 = Where("pomiar", at5 + 1);
    const qint64 at8 = Where("pomiar", at7 + 1);
    ASSERT_EQ(Selected(), std::make_pair(at5, at5 + 6));
    const QImage image = Shot();
    const int in = marked(image, {{at7, at7 + 6}, {at8, at8 + 6}}, &outside);
    EXPECT_EQ(outside, 0) << "marks where no match is";
    // The selected match shows as the selection: its fill, not the mark's.
    const QRect r5 = console->CharacterRect(at5).united(console->CharacterRect(at5 + 5));
    const QColor selection = console->palette().color(QPalette::Inactive, QPalette::Highlight);
    int filled = 0;
    for (int y = r5.top(); y <= r5.bottom(); ++y) {
        for (int x = r5.left(); x <= r5.right(); ++x) {
            filled += image.pixelColor(x, y) == selection;
        }
    }
    EXPECT_GT(filled, r5.width() * r5.height() / 2);
    // Most of each mark's pixels (all but the glyphs' own) are the fill.
    const QRect r7 = console->CharacterRect(at7).united(console->CharacterRect(at7 + 5));
    EXPECT_GT(in, r7.width() * r7.height());

    Find().SetMarking(false);
    EXPECT_EQ(console->Marks(), nullptr);
    EXPECT_EQ(marked(Shot(), {}, &outside), 0);
    EXPECT_EQ(outside, 0) << "marks once marking is off";
}

// --- Keys and the menu ---------------------------------------------------------

// Ctrl+F and the context menu's "Find…" ask for the dialog; F3 and Shift+F3
// for the next and the previous match.
TEST_F(FindInConsole, CtrlFFindAndF3AskTheWindow) {
    console->setFocus();
    QSignalSpy asked(console, &Console::FindAsked);
    QSignalSpy again(console, &Console::FindAgainAsked);
    QTest::keyClick(console, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(asked.count(), 1);
    std::unique_ptr<QMenu> menu(console->CreateContextMenu(nullptr));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Find…"));
    actions[3]->trigger();
    EXPECT_EQ(asked.count(), 2);
    QTest::keyClick(console, Qt::Key_F3);
    QTest::keyClick(console, Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(console, Qt::Key_F3, Qt::ControlModifier);  // not ours
    ASSERT_EQ(again.count(), 2);
    EXPECT_EQ(again.at(0).at(0).value<FindDirection>(), FindDirection::Down);
    EXPECT_EQ(again.at(1).at(0).value<FindDirection>(), FindDirection::Up);
}

}  // namespace
