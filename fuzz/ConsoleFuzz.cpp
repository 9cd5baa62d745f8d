// The console model, differentially: the input is a sequence of steps
// (appends of short byte strings heavy in blanks, CR and LF, the reader's
// caret and selection moves, word selection and Ctrl+A, clearing, wrap width
// and advance changes, steps of the re-wrap such a change starts and moves of
// its focus) applied both to ConsoleText and to the plain ReferenceConsole.
// After every step the text, the caret and the anchor must be the same, and
// so must the display lines whenever no re-wrap is left; while one is, they
// must still cover the text exactly. An append leaves the caret and the
// anchor where they were.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <string>

#include "console/model/ConsoleText.h"
#include "fuzz/ConsoleReference.h"
#include "fuzz/FuzzInput.h"

namespace {

using Move = ConsoleText::Move;

constexpr char kAlphabet[] = "aaabbW  \t\r\n\r\n\r\n\x01\xa5";

std::string Where(int step, const char* what) {
    return "step " + std::to_string(step) + ": " + what;
}

// What the view draws and the keys use must agree with the reference; while
// a re-wrap is under way, the lines need only cover the text, each with a
// byte at least.
void Compare(const ConsoleText& m, const ReferenceConsole& ref, int step) {
    const QByteArray text = m.Mid(0, m.Size());
    FUZZ_CHECK(text.size() == ref.Size() &&
                   std::string(text.constData(), std::size_t(text.size())) == ref.Text(),
               Where(step, "text"));
    FUZZ_CHECK(m.Caret() == ref.Caret() && m.Anchor() == ref.Anchor() &&
                   m.CaretAtLineEnd() == ref.CaretAtLineEnd(),
               Where(step, "caret ") + std::to_string(m.Caret()) + " anchor " +
                   std::to_string(m.Anchor()) + " instead of " + std::to_string(ref.Caret()) +
                   ", " + std::to_string(ref.Anchor()));
    if (m.Rewrapping()) {
        qint64 covered = 0;
        qint64 count = 0;
        for (LineIndex::Cursor c = m.LineCursor(0); !c.AtEnd(); c.Next(), ++count) {
            FUZZ_CHECK(c.Length() > 0, Where(step, "empty line while re-wrapping"));
            covered += c.Length();
        }
        FUZZ_CHECK(count == m.LineCount() && covered == ref.Size(),
                   Where(step, "lines while re-wrapping"));
        return;
    }
    FUZZ_CHECK(m.LineCount() == ref.LineCount() && m.CaretLineCount() == ref.CaretLineCount(),
               Where(step, "line count"));
    LineIndex::Cursor c = m.LineCursor(0);
    qint64 start = 0;
    for (qint64 i = 0; i < ref.LineCount(); ++i, c.Next()) {
        FUZZ_CHECK(!c.AtEnd() && start == ref.LineStart(i) && m.LineStart(i) == start,
                   Where(step, "line start ") + std::to_string(i));
        FUZZ_CHECK(m.LineEndsWithBreak(i) == ref.LineEndsWithBreak(i) &&
                       m.LineTextEnd(i) == ref.LineTextEnd(i),
                   Where(step, "line end ") + std::to_string(i));
        start += c.Length();
    }
    FUZZ_CHECK(c.AtEnd() && start == ref.Size(), Where(step, "line lengths"));
    const qint64 line = ref.LineOf(ref.Caret(), ref.CaretAtLineEnd());
    FUZZ_CHECK(m.LineOf(m.Caret(), m.CaretAtLineEnd()) == line &&
                   m.XOf(line, m.Caret()) == ref.XOf(line, ref.Caret()),
               Where(step, "caret's place"));
}

// Hit tests and line lookups at every position, once the steps are done.
void CompareEverywhere(const ConsoleText& m, const ReferenceConsole& ref) {
    for (qint64 p = 0; p <= ref.Size(); ++p) {
        for (bool atEnd : {false, true}) {
            const qint64 line = ref.LineOf(p, atEnd);
            FUZZ_CHECK(m.LineOf(p, atEnd) == line && m.XOf(line, p) == ref.XOf(line, p),
                       "position " + std::to_string(p));
        }
    }
    for (qint64 line = 0; line < ref.LineCount(); ++line) {
        const qint64 start = ref.LineStart(line);
        const std::string shown = ref.Text().substr(
            std::size_t(start),
            std::size_t(std::min(ref.LineTextEnd(line) - start, ConsoleText::kLineReadMax)));
        const QByteArray read = m.Line(line);
        FUZZ_CHECK(std::string(read.constData(), std::size_t(read.size())) == shown,
                   "line " + std::to_string(line));
    }
    for (qint64 line = 0; line < ref.CaretLineCount(); ++line) {
        for (int x = -1; x <= m.WrapWidth() + 2 && x < 64; ++x) {
            bool atEnd = false;
            bool refAtEnd = false;
            FUZZ_CHECK(m.PositionAt(line, x, &atEnd) == ref.PositionAt(line, x, &refAtEnd) &&
                           atEnd == refAtEnd,
                       "line " + std::to_string(line) + " x " + std::to_string(x));
        }
    }
}

std::string Chunk(fuzz::Input& in) {
    std::string bytes(in.Below(8), '\0');
    for (char& c : bytes) {
        const std::uint8_t b = in.Byte();
        c = b < 224 ? kAlphabet[b % (sizeof kAlphabet - 1)] : char(b);
    }
    return bytes;
}

// A run of one byte, up to 40 long: a word or a run of blanks longer than a
// word move looks.
std::string LongChunk(fuzz::Input& in) {
    const std::size_t n = in.Below(41);
    return std::string(n, kAlphabet[in.Below(sizeof kAlphabet - 1)]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t setup = in.Byte();
    const std::uint8_t bounds = in.Byte();
    // Small blocks and leaves, so that edits split and merge them.
    static constexpr qsizetype kBlockBytes[] = {4, 16, 64, 65536};
    static constexpr std::size_t kLeafLines[] = {2, 3, 8, 12};
    static constexpr qint64 kMaxLine[] = {0x7fffffff, 5, 12};
    // Bytes a step of a re-wrap lays out: from all of them to one.
    static constexpr qint64 kRewrapSlice[] = {ConsoleText::Limits{}.rewrapSlice, 1, 5, 40};
    ConsoleText::Limits limits;
    limits.blockBytes = kBlockBytes[setup % 4];
    limits.leafLines = kLeafLines[setup / 4 % 4];
    limits.maxLine = kMaxLine[setup / 16 % 3];
    limits.rewrapSlice = kRewrapSlice[setup / 48 % 4];
    // A step is one slice, not as many as a time allows: an input runs the
    // same way every time.
    limits.stepTime = std::chrono::microseconds(0);
    // How far word moves look: as the console does, or a few bytes, so that
    // words outrun it.
    static constexpr qint64 kWordScan[] = {ConsoleText::Limits{}.wordScan, 1, 3, 8};
    limits.wordScan = kWordScan[bounds % 4];
    ConsoleText m(limits);
    ReferenceConsole ref(limits.maxLine, limits.wordScan);

    for (int step = 0; !in.Empty(); ++step) {
        const std::uint8_t op = in.Byte() % 16;
        if (op < 6 || op == 14) {
            const std::string bytes = op == 14 ? LongChunk(in) : Chunk(in);
            m.Append(bytes.data(), bytes.size());
            ref.Append(bytes);
        } else if (op < 8) {
            // Moves by display lines go by the lines there are; the reference
            // has only the final ones.
            m.FinishRewrap();
            const std::uint8_t b = in.Byte();
            const auto move = static_cast<Move>(b % 12);
            const bool extend = (b / 12) % 2 == 1;
            const qint64 page = 1 + (b / 24) % 4;
            m.MoveCaret(move, extend, page);
            ref.MoveCaret(move, extend, page);
        } else if (op == 8) {
            const qint64 anchor = qint64(in.Below(std::size_t(ref.Size()) + 3)) - 1;
            const qint64 caret = qint64(in.Below(std::size_t(ref.Size()) + 3)) - 1;
            const bool atEnd = in.Byte() % 2 == 1;
            m.SetSelection(anchor, caret, atEnd);
            ref.SetSelection(anchor, caret, atEnd);
        } else if (op == 9) {
            const qint64 pos = qint64(in.Below(std::size_t(ref.Size()) + 1));
            m.SelectWordAt(pos);
            ref.SelectWordAt(pos);
        } else if (op == 10) {
            m.SelectAll();
            ref.SetSelection(0, ref.Size(), false);
        } else if (op == 11) {
            m.Clear();
            ref.Clear();
        } else if (op == 12) {
            const std::uint8_t b = in.Byte();
            const int width = b < 240 ? b % 24 : INT_MAX;  // 0 and INT_MAX are clamped
            m.SetWrapWidth(width);
            ref.SetWrapWidth(width);
        } else if (op == 13) {
            AdvanceTable table;
            table.advance.fill(1);
            for (std::size_t n = in.Below(4); n > 0; --n) {
                const char c = kAlphabet[in.Below(sizeof kAlphabet - 1)];
                table.advance[static_cast<unsigned char>(c)] = int(in.Below(5));
            }
            table.tabStop = int(in.Below(9));  // 0 is raised to 1
            m.SetAdvances(table);
            ref.SetAdvances(table);
        } else {
            const std::uint8_t b = in.Byte();
            if (b % 4 == 0) {
                m.SetFocus(qint64(in.Below(std::size_t(ref.Size()) + 1)));
            } else {
                for (int k = 0; k < b % 4; ++k) {
                    m.RewrapStep();
                }
            }
        }
        Compare(m, ref, step);
    }
    m.FinishRewrap();
    Compare(m, ref, -1);
    CompareEverywhere(m, ref);
    return 0;
}
