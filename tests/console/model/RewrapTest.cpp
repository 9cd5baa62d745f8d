// A new layout re-wraps the text in steps while bytes keep arriving: once
// the steps are done, the display lines are exactly those of a wrap from
// scratch of the final text, whatever came in between (appends, the
// reader's selections, another layout, a moved focus, a clear) and whatever
// the size of a step's slice, down to a byte. Small blocks, leaves and steps
// make a short text take many steps.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "console/model/ConsoleText.h"
#include "tests/console/WrapReference.h"

namespace {

constexpr qint64 kMaxLine = 0x7fffffff;

// Two fonts: 'W' 3 pixels and a lone CR 2, the rest 1, tab stops every 4;
// and one twice as wide with tab stops every 5.
AdvanceTable Font(int which) {
    AdvanceTable t;
    t.advance.fill(which == 0 ? 1 : 2);
    t.advance['W'] = 3 * (which + 1);
    t.advance['\r'] = 2;
    t.advance[' '] = 1;
    t.tabStop = which == 0 ? 4 : 5;
    return t;
}

// A step is one slice unless given a time, so that the cases run the same
// way on any machine.
ConsoleText::Limits SmallLimits(qint64 slice,
                                std::chrono::microseconds stepTime = std::chrono::microseconds(0)) {
    ConsoleText::Limits limits;
    limits.blockBytes = 256;
    limits.leafLines = 6;
    limits.rewrapSlice = slice;
    limits.stepTime = stepTime;
    return limits;
}

// A console holding text, laid out in font 0 at width 40, steps of slice
// bytes.
ConsoleText Wrapped(const std::string& text, qint64 slice) {
    ConsoleText m(SmallLimits(slice));
    m.SetAdvances(Font(0));
    m.SetWrapWidth(40);
    m.Append(text.data(), text.size());
    return m;
}

std::string Str(const QByteArray& b) {
    return std::string(b.constData(), std::size_t(b.size()));
}

// The lines cover the text once, each at least a byte long: what every
// reader of the index relies on, finished or not.
void ExpectPartition(const ConsoleText& m, const std::string& where) {
    qint64 sum = 0;
    qint64 count = 0;
    for (LineIndex::Cursor c = m.LineCursor(0); !c.AtEnd(); c.Next(), ++count) {
        ASSERT_GT(c.Length(), 0u) << where << " line " << count;
        sum += c.Length();
    }
    ASSERT_EQ(count, m.LineCount()) << where;
    ASSERT_EQ(sum, m.Size()) << where;
}

enum class Kind {
    Log,    // lines of words ended by CR LF
    Words,  // words and blanks, with no CR LF at all
};

std::string Generate(Kind kind, std::size_t bytes, std::mt19937& rng) {
    static const char* const kWords[] = {"temp",
                                         "23.5",
                                         "OK",
                                         "sensor",
                                         "\xb3\xb9"
                                         "cze",
                                         "W",
                                         "WWWWWWWWWWWW",
                                         "ramka",
                                         "a\tb",
                                         "x\ry"};
    std::string out;
    while (out.size() < bytes) {
        out += kWords[rng() % std::size(kWords)];
        out += rng() % 5 == 0 ? "  " : " ";
        if (kind == Kind::Log && rng() % 6 == 0) {
            out += "\r\n";
        }
    }
    out.resize(bytes);
    return out;
}

// --- Scripted cases ---------------------------------------------------------

enum class Do {
    Append,           // a bytes in chunks of b (b == 0: every chunk ends between CR and LF)
    Select,           // the reader selects from a to b percent of the text
    Width,            // wrap width a
    Table,            // font a
    Steps,            // a steps of the re-wrap
    AppendUntilDone,  // a bytes appended before every step, until the re-wrap is done
    Focus,            // focus at a percent of the text
    Clear,
};

struct Act {
    Do what;
    qint64 a = 0;
    qint64 b = 0;
};

struct ScriptCase {
    const char* name;
    Kind kind;
    std::vector<Act> acts;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

// Each script with slices of every size, from one byte up.
class RewrapScript : public ::testing::TestWithParam<std::tuple<ScriptCase, qint64>> {};

TEST_P(RewrapScript, EndsWithTheLinesOfAWrapFromScratch) {
    const ScriptCase& c = std::get<0>(GetParam());
    const qint64 slice = std::get<1>(GetParam());
    std::mt19937 rng(7);
    ConsoleText m(SmallLimits(slice));
    int font = 0;
    int width = 40;
    m.SetAdvances(Font(font));
    m.SetWrapWidth(width);
    std::string ref;
    auto put = [&](const std::string& bytes) {
        ref += bytes;
        m.Append(bytes.data(), bytes.size());
    };
    auto append = [&](const std::string& bytes, qint64 chunk) {
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::size_t n = std::size_t(chunk);
            if (chunk == 0) {
                const std::size_t cr = bytes.find("\r\n", at);
                n = cr == std::string::npos ? bytes.size() - at : cr + 1 - at;
            }
            n = std::min(n, bytes.size() - at);
            put(bytes.substr(at, n));
            at += n;
        }
    };
    auto percent = [&](qint64 p) { return m.Size() * p / 100; };
    int act = 0;
    for (const Act& a : c.acts) {
        const std::string where = std::string(c.name) + " act " + std::to_string(act++);
        switch (a.what) {
            case Do::Append:
                append(Generate(c.kind, std::size_t(a.a), rng), a.b);
                break;
            case Do::Select:
                m.SetSelection(percent(a.a), percent(a.b));
                break;
            case Do::Width:
                width = int(a.a);
                m.SetWrapWidth(width);
                break;
            case Do::Table:
                font = int(a.a);
                m.SetAdvances(Font(font));
                break;
            case Do::Steps:
                for (qint64 k = 0; k < a.a; ++k) {
                    m.RewrapStep();
                }
                break;
            case Do::AppendUntilDone:
                // Fewer bytes than a step lays out, or it would never end.
                for (int k = 0; m.Rewrapping(); ++k) {
                    ASSERT_LT(k, 1000000) << where << ": the re-wrap does not end";
                    const qint64 n = std::min(a.a, std::max<qint64>(1, slice / 2));
                    append(Generate(c.kind, std::size_t(n), rng), n);
                    for (qint64 steps = std::max<qint64>(1, 2 * n / slice); steps > 0; --steps) {
                        m.RewrapStep();
                    }
                }
                break;
            case Do::Focus:
                m.SetFocus(percent(a.a));
                break;
            case Do::Clear:
                m.Clear();
                ref.clear();
                break;
        }
        ASSERT_EQ(Str(m.Mid(0, m.Size())), ref) << where;
        ExpectPartition(m, where);
        if (!m.Rewrapping()) {
            ExpectLayout(m, ref, Font(font), width, kMaxLine, act);
        }
    }
    m.FinishRewrap();
    EXPECT_FALSE(m.Rewrapping());
    ExpectLayout(m, ref, Font(font), width, kMaxLine, act);
}

INSTANTIATE_TEST_SUITE_P(
    Model, RewrapScript,
    ::testing::Combine(
        ::testing::Values(ScriptCase{"WidthChangedThenAppendsBetweenSteps",
                                     Kind::Log,
                                     {{Do::Append, 20000, 50},
                                      {Do::Focus, 50},
                                      {Do::Width, 23},
                                      {Do::AppendUntilDone, 50}}},
                          ScriptCase{"NoCrLfAtAll",
                                     Kind::Words,
                                     {{Do::Append, 20000, 50},
                                      {Do::Focus, 60},
                                      {Do::Width, 17},
                                      {Do::AppendUntilDone, 50}}},
                          ScriptCase{"CrLfSplitAcrossChunks",
                                     Kind::Log,
                                     {{Do::Append, 20000, 0},
                                      {Do::Focus, 30},
                                      {Do::Width, 31},
                                      {Do::Steps, 3},
                                      {Do::Append, 3000, 0},
                                      {Do::Table, 1},
                                      {Do::Append, 3000, 0}}},
                          ScriptCase{"SecondChangeWhileTheFirstIsHalfDone",
                                     Kind::Log,
                                     {{Do::Append, 20000, 50},
                                      {Do::Focus, 50},
                                      {Do::Width, 23},
                                      {Do::Steps, 30},
                                      {Do::Table, 1},
                                      {Do::Steps, 5},
                                      {Do::Append, 2000, 50},
                                      {Do::Width, 60}}},
                          ScriptCase{"AppendsAndSelectionsBetweenSteps",
                                     Kind::Log,
                                     {{Do::Append, 20000, 50},
                                      {Do::Focus, 50},
                                      {Do::Width, 23},
                                      {Do::Select, 20, 51},
                                      {Do::Append, 50, 50},
                                      {Do::Steps, 2},
                                      {Do::Append, 400, 7},
                                      {Do::Select, 0, 100},
                                      {Do::Steps, 40},
                                      {Do::Append, 3, 1},
                                      {Do::Steps, 1},
                                      {Do::Append, 50, 0}}},
                          ScriptCase{"AppendsBetweenStepsInTextWithoutCrLf",
                                     Kind::Words,
                                     {{Do::Append, 20000, 50},
                                      {Do::Focus, 50},
                                      {Do::Width, 23},
                                      {Do::Append, 50, 50},
                                      {Do::Steps, 2},
                                      {Do::Append, 55, 1},
                                      {Do::Steps, 40},
                                      {Do::Append, 50, 3}}},
                          ScriptCase{"FocusMovedDuringTheRewrap",
                                     Kind::Log,
                                     {{Do::Append, 20000, 50},
                                      {Do::Focus, 80},
                                      {Do::Width, 23},
                                      {Do::Steps, 2},
                                      {Do::Focus, 20},
                                      {Do::Steps, 2},
                                      {Do::Focus, 95},
                                      {Do::Steps, 2},
                                      {Do::Focus, 0},
                                      {Do::Steps, 2}}},
                          ScriptCase{"AppendsAtTheEndWhileTheFocusIsFarAway",
                                     Kind::Log,
                                     {{Do::Append, 20000, 50},
                                      {Do::Focus, 5},
                                      {Do::Width, 23},
                                      {Do::AppendUntilDone, 120}}},
                          ScriptCase{"ClearedDuringTheRewrap",
                                     Kind::Log,
                                     {{Do::Append, 20000, 50},
                                      {Do::Focus, 50},
                                      {Do::Width, 23},
                                      {Do::Steps, 2},
                                      {Do::Clear},
                                      {Do::Append, 5000, 50},
                                      {Do::Width, 70},
                                      {Do::AppendUntilDone, 50}}},
                          ScriptCase{"ChangedWhileEmpty",
                                     Kind::Log,
                                     {{Do::Width, 23}, {Do::Table, 1}, {Do::Append, 3000, 50}}},
                          // A case the fuzzer found when edits in the middle were re-wrapped
                          // in runs, made of appends: a blank, a long word, the width at
                          // 21, and appends between steps.
                          ScriptCase{"BlankThenLongWordAtWidth21",
                                     Kind::Words,
                                     {{Do::Append, 1, 1},
                                      {Do::Width, 21},
                                      {Do::Append, 55, 55},
                                      {Do::Steps, 1},
                                      {Do::Append, 27, 5},
                                      {Do::Steps, 2},
                                      {Do::Append, 14, 1},
                                      {Do::Focus, 30},
                                      {Do::Width, 22},
                                      {Do::Steps, 3},
                                      {Do::Width, 21}}}),
        ::testing::Values(qint64(1), qint64(2), qint64(5), qint64(13), qint64(300),
                          qint64(256 * 1024))),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_Slice" +
               std::to_string(std::get<1>(info.param));
    });

// --- The lines in view ------------------------------------------------------

// The focus's line and the lines after it, as far as the first step goes,
// are those of a wrap from scratch as soon as the layout changes (the run
// starts at the CR LF line start before the focus), and no later step
// changes them.
TEST(Rewrap, LinesAtTheFocusAreFinalAtOnceAndStaySo) {
    std::mt19937 rng(3);
    const std::string text = Generate(Kind::Log, 60000, rng);
    for (qint64 focus : {qint64(0), qint64(17), qint64(30000), qint64(59000)}) {
        ConsoleText m = Wrapped(text, 2000);
        m.SetFocus(focus);
        m.SetWrapWidth(23);
        EXPECT_TRUE(m.Rewrapping()) << "focus " << focus;
        const std::vector<qint64> expected = ReferenceLineStarts(text, Font(0), 23, kMaxLine);
        const auto at = std::upper_bound(expected.begin(), expected.end(), focus) - 1;
        const qint64 topStart = m.LineStart(m.LineOf(focus));
        const std::size_t shown = std::min<std::size_t>(20, std::size_t(expected.end() - at));
        for (int step = 0; m.Rewrapping(); ++step) {
            ASSERT_LT(step, 1000);
            const qint64 top = m.LineOf(focus);
            if (step > 0) {
                // The view's top line keeps its first byte once the re-wrap
                // is under way; only the lines above it are counted anew.
                EXPECT_EQ(m.LineStart(top), topStart) << "focus " << focus;
            }
            for (std::size_t k = 0; k < shown; ++k) {
                ASSERT_EQ(m.LineStart(top + qint64(k)), at[std::ptrdiff_t(k)])
                    << "focus " << focus << " step " << step << " line " << k;
            }
            m.RewrapStep();
        }
        ExpectLayout(m, text, Font(0), 23, kMaxLine, 0);
    }
}

// A second change during a re-wrap starts it again: it takes no more steps
// than the same change made on its own.
TEST(Rewrap, SecondChangeStartsAgainRatherThanQueueing) {
    std::mt19937 rng(5);
    const std::string text = Generate(Kind::Log, 40000, rng);
    auto stepsToFinish = [](ConsoleText& m) {
        int steps = 0;
        for (; m.Rewrapping() && steps < 100000; ++steps) {
            m.RewrapStep();
        }
        return steps;
    };
    auto model = [&] {
        ConsoleText m = Wrapped(text, 1000);
        m.SetFocus(20000);
        return m;
    };
    ConsoleText alone = model();
    alone.SetWrapWidth(29);
    const int aloneSteps = stepsToFinish(alone);
    ConsoleText twice = model();
    twice.SetWrapWidth(23);
    for (int k = 0; k < 10; ++k) {
        twice.RewrapStep();
    }
    ASSERT_TRUE(twice.Rewrapping());
    twice.SetWrapWidth(29);
    const int twiceSteps = stepsToFinish(twice);
    EXPECT_GT(aloneSteps, 20);
    EXPECT_LE(twiceSteps, aloneSteps + 1);
    ExpectLayout(twice, text, Font(0), 29, kMaxLine, 0);
}

// --- Everything at random -------------------------------------------------

// Appends, the reader's selections, layout changes, focus moves, clears and
// steps in random order, each followed by a comparison of the text (and,
// whenever no re-wrap is left, the layout) with the reference; at the end the
// re-wrap is finished and compared. With and without CR in the alphabet, with
// slices from one byte up, and with steps of as many slices as fit in a few
// microseconds (a step of the view).
TEST(Rewrap, RandomInterleavingsMatchAWrapFromScratch) {
    using std::chrono::microseconds;
    struct Setup {
        const char* alphabet;
        qint64 slice;
        unsigned seed;
        microseconds stepTime{0};
    };
    const char* const withCr = "aaaabbbW  \t\r\r\n\n\x01\xa5";
    const char* const withoutCr = "aaaaabbbbbW   \t\n\x01";
    for (const Setup& s :
         {Setup{withCr, 1, 1}, Setup{withCr, 2, 8}, Setup{withCr, 5, 9}, Setup{withCr, 13, 2},
          Setup{withCr, 200, 3}, Setup{withoutCr, 1, 10}, Setup{withoutCr, 5, 11},
          Setup{withoutCr, 13, 4}, Setup{withoutCr, 200, 5}, Setup{withCr, 1, 6, microseconds(30)},
          Setup{withoutCr, 13, 7, microseconds(30)}}) {
        const std::string alphabet = s.alphabet;
        std::mt19937 rng(s.seed);
        ConsoleText m(SmallLimits(s.slice, s.stepTime));
        int font = 0;
        int width = 7;
        m.SetAdvances(Font(font));
        m.SetWrapWidth(width);
        std::string ref;
        for (int step = 0; step < 3000; ++step) {
            const std::string where = "slice " + std::to_string(s.slice) + " seed " +
                                      std::to_string(s.seed) + " step " + std::to_string(step);
            const int op = int(rng() % 40);
            const qint64 size = qint64(ref.size());
            if (op < 19) {
                std::string bytes(rng() % 20, ' ');
                for (char& c : bytes) {
                    c = alphabet[rng() % alphabet.size()];
                }
                ref += bytes;
                m.Append(bytes.data(), bytes.size());
            } else if (op < 23) {
                const qint64 a = qint64(rng() % std::size_t(size + 1));
                const qint64 b = qint64(rng() % std::size_t(size + 1));
                m.SetSelection(a, b);
            } else if (op < 25) {
                width = 1 + int(rng() % 30);
                m.SetWrapWidth(width);
            } else if (op == 25) {
                font = 1 - font;
                m.SetAdvances(Font(font));
            } else if (op < 28) {
                m.SetFocus(qint64(rng() % std::size_t(size + 1)));
            } else if (op == 28 && rng() % 10 == 0) {
                m.Clear();
                ref.clear();
            } else {
                m.RewrapStep();
            }
            ASSERT_EQ(Str(m.Mid(0, m.Size())), ref) << where;
            ExpectPartition(m, where);
            if (HasFatalFailure()) {
                return;
            }
            if (!m.Rewrapping()) {
                ExpectLayout(m, ref, Font(font), width, kMaxLine, step);
                if (HasFatalFailure()) {
                    ADD_FAILURE() << where;
                    return;
                }
            }
        }
        m.FinishRewrap();
        ExpectLayout(m, ref, Font(font), width, kMaxLine, -1);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "slice " << s.slice << " seed " << s.seed << " at the end";
            return;
        }
    }
}

}  // namespace

// A snapshot taken while a re-wrap is under way (the print after a font
// change) is not settled; settling it on another thread gives exactly the
// lines the finished re-wrap gives, whatever the steps had done, for a new
// width or a new font, and a stop asked for leaves it as it was.
TEST(Rewrap, ASnapshotTakenDuringARewrapSettlesToTheFinishedLines) {
    struct Case {
        const char* name;
        Kind kind;
        qint64 focus;
        bool newFont;  // else a new width
        int stepsBefore;
        const char* tail;  // bytes at the end of the text
    };
    const Case cases[] = {
        {"WidthAtStartNoSteps", Kind::Log, 0, false, 0, ""},
        {"WidthInTheMiddleSomeSteps", Kind::Log, 25000, false, 4, "\r\n"},
        {"FontNoCrLfAtAll", Kind::Words, 31000, true, 2, " "},
        {"FontEndingInALoneCr", Kind::Log, 59000, true, 1, "WWW\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(11);
        const std::string text = Generate(c.kind, 60000, rng) + c.tail;
        ConsoleText m = Wrapped(text, 2000);
        ASSERT_FALSE(m.Rewrapping());
        EXPECT_TRUE(m.Snapshot().Settled());
        m.SetFocus(c.focus);
        if (c.newFont) {
            m.SetAdvances(Font(1));
        } else {
            m.SetWrapWidth(23);
        }
        for (int i = 0; i < c.stepsBefore; ++i) {
            m.RewrapStep();
        }
        ASSERT_TRUE(m.Rewrapping());
        ConsoleSnapshot snapshot = m.Snapshot();
        EXPECT_FALSE(snapshot.Settled());

        ConsoleSnapshot stopped = snapshot;
        const qint64 linesBefore = stopped.LineCount();
        EXPECT_FALSE(stopped.Settle([] { return true; }));
        EXPECT_FALSE(stopped.Settled());
        EXPECT_EQ(stopped.LineCount(), linesBefore);

        std::thread([&snapshot] { EXPECT_TRUE(snapshot.Settle()); }).join();
        EXPECT_TRUE(snapshot.Settled());
        m.FinishRewrap();
        ASSERT_EQ(snapshot.LineCount(), m.LineCount());
        LineIndex::Cursor mine = snapshot.Lines().At(0);
        for (LineIndex::Cursor theirs = m.LineCursor(0); !theirs.AtEnd();
             theirs.Next(), mine.Next()) {
            ASSERT_EQ(mine.Length(), theirs.Length());
        }
        for (qint64 i = 0; i < m.LineCount(); i += 97) {
            ASSERT_EQ(snapshot.Line(i), m.Line(i)) << "line " << i;
        }
        ExpectLayout(m, text, Font(c.newFont ? 1 : 0), c.newFont ? 40 : 23, kMaxLine, 0);
    }
}
