#include "console/model/ConsoleLayout.h"

#include <algorithm>
#include <utility>

#include "console/model/ByteReader.h"

namespace {

constexpr int kUnlimitedWidth = 1 << 30;
// Lines left from an old layout (or filling a gap) are at most this long.
constexpr qint64 kLooseLineMax = 1 << 30;
// How far before the focus a re-wrap looks for a CR LF line start to begin at.
constexpr int kLookBackLines = 64;
constexpr qint64 kLookBackBytes = 16 * 1024;

AdvanceTable UnitTable() {
    AdvanceTable t;
    t.advance.fill(1);
    t.tabStop = 8;
    return t;
}

// The end of what appends resume from: a final CR may yet pair with an LF.
qint64 Committed(const TextStore& text) {
    const qint64 size = text.Size();
    return size > 0 && text.At(size - 1) == '\r' ? size - 1 : size;
}

}  // namespace

ConsoleLayout::ConsoleLayout(const Limits& limits)
    : limits_(limits),
      lines_(limits.leafLines),
      table_(UnitTable()),
      width_(kUnlimitedWidth),
      runs_(1) {}

WrapParams ConsoleLayout::Params() const {
    WrapParams p;
    p.table = &table_;
    p.width = width_;
    p.maxLine = limits_.maxLine;
    return p;
}

void ConsoleLayout::SetAdvances(const TextStore& text, const AdvanceTable& table) {
    table_ = table;
    table_.tabStop = std::max(1, table_.tabStop);
    for (int& a : table_.advance) {
        a = std::max(0, a);
    }
    Rewrap(text);
}

bool ConsoleLayout::SetWrapWidth(const TextStore& text, int pixels) {
    pixels = std::clamp(pixels, 1, kUnlimitedWidth);
    if (pixels == width_) {
        return false;
    }
    width_ = pixels;
    Rewrap(text);
    return true;
}

void ConsoleLayout::SetFocus(const TextStore& text, qint64 pos) {
    focus_ = std::clamp<qint64>(pos, 0, text.Size());
}

void ConsoleLayout::Reset() {
    runs_.assign(1, Run{});
    complete_ = true;
    resumeLines_ = 0;
}

void ConsoleLayout::Rewrap(const TextStore& text) {
    // Every line is the old layout's now; a re-wrap under way starts again.
    runs_.clear();
    complete_ = false;
    if (text.Size() == 0) {
        Reset();
        return;
    }
    // The lines in view: one slice, at once.
    Slice(text);
}

void ConsoleLayout::RewrapStep(const TextStore& text) {
    if (!Rewrapping()) {
        return;
    }
    // Slices until the step's time is up: as much as the time allows on a
    // fast or idle machine, and never much more than stepTime on a slow or
    // busy one (a slice takes a millisecond or two).
    const auto start = std::chrono::steady_clock::now();
    do {
        Slice(text);
    } while (Rewrapping() && std::chrono::steady_clock::now() - start < limits_.stepTime);
}

void ConsoleLayout::FinishRewrap(const TextStore& text) {
    while (Rewrapping()) {
        Slice(text);
    }
}

void ConsoleLayout::Slice(const TextStore& text) {
    // The lines around the focus first, from there to the end of the text;
    // then from the start of the text until that meets what is made.
    for (qint64 left = limits_.rewrapSlice; left > 0 && Rewrapping();) {
        std::size_t i = FocusRun(text);
        if (IsComplete(i)) {
            if (runs_.front().start != 0) {
                runs_.insert(runs_.begin(), Run{});
            }
            i = 0;
        }
        left -= Extend(text, i, left);
    }
}

std::size_t ConsoleLayout::FocusRun(const TextStore& text) {
    const qint64 focus = std::clamp<qint64>(focus_, 0, text.Size() - 1);
    std::size_t k = runs_.size();  // the last run that starts at or before the focus
    for (std::size_t i = 0; i < runs_.size() && runs_[i].start <= focus; ++i) {
        k = i;
    }
    qint64 lowest = 0;  // where a new run may start
    if (k < runs_.size()) {
        const Run& r = runs_[k];
        // A run that is about to get there goes on.
        if (IsComplete(k) || focus < std::max(r.end.pos, r.end.lineStart + limits_.rewrapSlice)) {
            return k;
        }
        lowest = r.end.pos;
    }
    qint64 start = 0;
    qint64 line = lines_.LineAt(focus, &start);
    if (start < lowest) {
        return k;
    }
    // A line start after CR LF (or the text's start) is one in every layout,
    // so the lines the new run makes from there are final; failing one close
    // by, the run starts at the focus's line.
    qint64 pick = start;
    ByteReader r(text);
    for (int back = 0; back < kLookBackLines; ++back) {
        if (start == 0 || r.IsBreakAt(start - 2)) {
            pick = start;
            break;
        }
        if (line == 0) {
            break;
        }
        --line;
        start -= lines_.Length(line);
        if (start < lowest || focus - start > kLookBackBytes) {
            break;
        }
    }
    const std::size_t at = k < runs_.size() ? k + 1 : 0;
    Run run;
    run.start = pick;
    run.end = WrapState::At(pick);
    runs_.insert(runs_.begin() + std::ptrdiff_t(at), run);
    return at;
}

qint64 ConsoleLayout::LineStartingAt(const TextStore& text, qint64 pos) const {
    if (pos >= text.Size()) {
        return lines_.Count();
    }
    qint64 start = 0;
    const qint64 line = lines_.LineAt(pos, &start);
    Q_ASSERT(start == pos);
    return line;
}

void ConsoleLayout::ReplaceLines(qint64 first, qint64 n,
                                 const std::vector<std::uint32_t>& lengths) {
    if (complete_ && first + n <= resumeLines_) {
        resumeLines_ += qint64(lengths.size()) - n;
    }
    lines_.Replace(first, n, lengths.data(), lengths.size());
}

qint64 ConsoleLayout::Extend(const TextStore& text, std::size_t i, qint64 budget) {
    const qint64 committed = Committed(text);
    WrapState st = runs_[i].end;
    const qint64 fromLine = LineStartingAt(text, st.lineStart);
    qint64 newStart = st.lineStart;
    scratch_.clear();

    // The later run whose line starts the new ones may fall on, and a cursor
    // over its lines.
    std::size_t j = i + 1;
    bool onRun = false;
    LineIndex::Cursor cursor;
    qint64 cursorLine = 0;
    qint64 cursorStart = 0;
    bool met = false;
    auto onLine = [&](std::uint32_t length) {
        scratch_.push_back(length);
        newStart += length;
        while (j < runs_.size() && newStart > runs_[j].end.lineStart) {
            ++j;
            onRun = false;
        }
        if (j >= runs_.size() || newStart < runs_[j].start) {
            return true;
        }
        if (!onRun) {
            cursorStart = runs_[j].start;
            cursorLine = LineStartingAt(text, cursorStart);
            cursor = lines_.At(cursorLine);
            onRun = true;
        }
        while (cursorStart < newStart) {
            cursorStart += cursor.Length();
            cursor.Next();
            ++cursorLine;
        }
        met = cursorStart == newStart;
        return !met;
    };
    const qint64 scanFrom = st.pos;
    const qint64 limit =
        std::max(st.pos, std::min(committed, st.pos + std::max<qint64>(budget, 1)));
    Wrap(text, Params(), st, limit, onLine);
    const qint64 scanned = std::max<qint64>(1, st.pos - scanFrom);

    if (met) {
        // From a common line start on the two wraps are the same: one run.
        ReplaceLines(fromLine, cursorLine - fromLine, scratch_);
        runs_[i].end = runs_[j].end;
        runs_.erase(runs_.begin() + std::ptrdiff_t(i) + 1, runs_.begin() + std::ptrdiff_t(j) + 1);
        return scanned;
    }
    if (st.pos >= committed) {
        runs_.erase(runs_.begin() + std::ptrdiff_t(i) + 1, runs_.end());
        lines_.Truncate(fromLine);
        for (std::uint32_t length : scratch_) {
            lines_.PushBack(length);
        }
        FinishTail(text, st);
        return scanned;
    }
    // Out of budget inside the text: the old line the new lines end in is cut
    // there, its rest a line of its own until a step goes on.
    if (st.lineStart > runs_[i].end.lineStart) {
        qint64 start = 0;
        const qint64 line = lines_.LineAt(st.lineStart, &start);
        qint64 replaced = line - fromLine;
        if (start < st.lineStart) {
            scratch_.push_back(std::uint32_t(start + lines_.Length(line) - st.lineStart));
            ++replaced;
        }
        ReplaceLines(fromLine, replaced, scratch_);
    }
    runs_[i].end = st;
    // Later runs keep only the lines past what this one has looked at.
    if (i + 1 < runs_.size() && runs_[i + 1].start < st.pos) {
        qint64 next = 0;
        const qint64 line = lines_.LineAt(st.pos, &next);
        if (next < st.pos) {
            next += lines_.Length(line);
        }
        while (i + 1 < runs_.size() && runs_[i + 1].start < st.pos) {
            Run& later = runs_[i + 1];
            if (next <= later.end.lineStart) {
                later.start = next;
                break;
            }
            if (IsComplete(i + 1)) {
                complete_ = false;
            }
            runs_.erase(runs_.begin() + std::ptrdiff_t(i) + 1);
        }
    }
    return scanned;
}

void ConsoleLayout::FinishTail(const TextStore& text, WrapState st) {
    const qint64 size = text.Size();
    const qint64 committed = Committed(text);
    const WrapParams p = Params();
    auto push = [this](std::uint32_t length) {
        lines_.PushBack(length);
        return true;
    };
    Wrap(text, p, st, committed, push);
    runs_.back().end = st;
    complete_ = true;
    resumeLines_ = lines_.Count();
    if (committed < size) {
        // The final CR, lone for now; the next append starts again before it.
        Wrap(text, p, st, size, push);
    }
    if (size > st.lineStart) {
        lines_.PushBack(static_cast<std::uint32_t>(size - st.lineStart));
    }
}

void ConsoleLayout::Appended(const TextStore& text, qint64 oldSize) {
    const qint64 n = text.Size() - oldSize;
    if (n <= 0) {
        return;
    }
    if (complete_) {
        lines_.Truncate(resumeLines_);
        FinishTail(text, runs_.back().end);
        return;
    }
    // The end is still the old layout's: the bytes join its last line, or
    // make lines of their own when the last line is a new one.
    const qint64 count = lines_.Count();
    const qint64 made = runs_.empty() ? 0 : runs_.back().end.lineStart;
    if (count > 0 && oldSize > made && lines_.Length(count - 1) + n <= kLooseLineMax) {
        const std::uint32_t length = std::uint32_t(lines_.Length(count - 1) + n);
        lines_.Replace(count - 1, 1, &length, 1);
        return;
    }
    for (qint64 left = n; left > 0; left -= kLooseLineMax) {
        lines_.PushBack(std::uint32_t(std::min(left, kLooseLineMax)));
    }
}

LineIndex ConsoleLayout::Cleared() {
    LineIndex old = std::exchange(lines_, LineIndex(limits_.leafLines));
    Reset();
    focus_ = 0;
    std::vector<std::uint32_t>().swap(scratch_);
    return old;
}

bool ConsoleLayout::LineEndsWithBreak(const TextStore& text, qint64 index) const {
    return displayline::EndsWithBreak(text, lines_, index);
}

qint64 ConsoleLayout::LineTextEnd(const TextStore& text, qint64 index) const {
    return displayline::TextEnd(text, lines_, index);
}

qint64 ConsoleLayout::CaretLineCount(const TextStore& text) const {
    const qint64 n = lines_.Count();
    return n == 0 || LineEndsWithBreak(text, n - 1) ? n + 1 : n;
}

qint64 ConsoleLayout::LineOf(const TextStore& text, qint64 pos, bool atLineEnd) const {
    const qint64 n = lines_.Count();
    if (n == 0) {
        return 0;
    }
    if (pos >= text.Size()) {
        return LineEndsWithBreak(text, n - 1) ? n : n - 1;
    }
    qint64 start = 0;
    const qint64 line = lines_.LineAt(std::max<qint64>(pos, 0), &start);
    if (atLineEnd && pos == start && line > 0 && !LineEndsWithBreak(text, line - 1)) {
        return line - 1;
    }
    return line;
}

int ConsoleLayout::XOf(const TextStore& text, qint64 line, qint64 pos) const {
    const qint64 start = lines_.Start(line);
    const qint64 end = std::min(pos, LineTextEnd(text, line));
    int x = 0;
    for (qint64 p = start; p < end && x <= width_;) {
        const QByteArrayView span = text.SpanAt(p);
        const qint64 stop = std::min<qint64>(end, p + span.size());
        for (const char* c = span.data(); p < stop && x <= width_; ++c, ++p) {
            x = table_.Next(x, static_cast<unsigned char>(*c));
        }
    }
    return x;
}

qint64 ConsoleLayout::PositionAt(const TextStore& text, qint64 line, int x, bool* atLineEnd) const {
    if (atLineEnd != nullptr) {
        *atLineEnd = false;
    }
    const qint64 start = lines_.Start(line);
    const qint64 end = LineTextEnd(text, line);
    int cx = 0;
    for (qint64 p = start; p < end;) {
        const QByteArrayView span = text.SpanAt(p);
        const qint64 stop = std::min<qint64>(end, p + span.size());
        for (const char* c = span.data(); p < stop; ++c, ++p) {
            const int next = table_.Next(cx, static_cast<unsigned char>(*c));
            if (x < cx + (next - cx + 1) / 2) {
                return p;
            }
            cx = next;
        }
    }
    if (atLineEnd != nullptr && line + 1 < lines_.Count() && !LineEndsWithBreak(text, line)) {
        *atLineEnd = true;
    }
    return end;
}
