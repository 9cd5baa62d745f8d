#include "console/model/ConsoleText.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kUnlimitedWidth = 1 << 30;
// Lines left from an old layout (or filling a gap) are at most this long.
constexpr qint64 kLooseLineMax = 1 << 30;
// How far before the focus a re-wrap looks for a CR LF line start to begin at.
constexpr int kLookBackLines = 64;
constexpr qint64 kLookBackBytes = 16 * 1024;

bool IsBlank(unsigned char b) {
    return b == ' ' || b == '\t';
}

AdvanceTable UnitTable() {
    AdvanceTable t;
    t.advance.fill(1);
    t.tabStop = 8;
    return t;
}

}  // namespace

ConsoleText::ConsoleText() : ConsoleText(Limits{}) {}

ConsoleText::ConsoleText(const Limits& limits)
    : limits_(limits),
      text_(limits.blockBytes, limits.hotBlocks),
      lines_(limits.leafLines),
      table_(UnitTable()),
      width_(kUnlimitedWidth),
      runs_(1) {}

WrapParams ConsoleText::Params() const {
    WrapParams p;
    p.table = &table_;
    p.width = width_;
    p.maxLine = limits_.maxLine;
    return p;
}

void ConsoleText::SetAdvances(const AdvanceTable& table) {
    table_ = table;
    table_.tabStop = std::max(1, table_.tabStop);
    for (int& a : table_.advance) {
        a = std::max(0, a);
    }
    Rewrap();
    Changed();
}

void ConsoleText::SetWrapWidth(int pixels) {
    pixels = std::clamp(pixels, 1, kUnlimitedWidth);
    if (pixels == width_) {
        return;
    }
    width_ = pixels;
    Rewrap();
    Changed();
}

void ConsoleText::SetFocus(qint64 pos) {
    focus_ = std::clamp<qint64>(pos, 0, text_.Size());
}

void ConsoleText::Rewrap() {
    goalValid_ = false;
    // Every line is the old layout's now; a re-wrap under way starts again.
    runs_.clear();
    complete_ = false;
    if (text_.Size() == 0) {
        runs_.emplace_back();
        complete_ = true;
        resumeLines_ = 0;
        return;
    }
    // The lines in view: one slice, at once.
    Slice();
}

void ConsoleText::RewrapStep() {
    if (!Rewrapping()) {
        return;
    }
    // Slices until the step's time is up: as much as the time allows on a
    // fast or idle machine, and never much more than stepTime on a slow or
    // busy one (a slice takes a millisecond or two).
    const auto start = std::chrono::steady_clock::now();
    do {
        Slice();
    } while (Rewrapping() && std::chrono::steady_clock::now() - start < limits_.stepTime);
    Changed();
}

void ConsoleText::FinishRewrap() {
    if (!Rewrapping()) {
        return;
    }
    while (Rewrapping()) {
        Slice();
    }
    Changed();
}

void ConsoleText::Slice() {
    // The lines around the focus first, from there to the end of the text;
    // then from the start of the text until that meets what is made.
    for (qint64 left = limits_.rewrapSlice; left > 0 && Rewrapping();) {
        std::size_t i = FocusRun();
        if (IsComplete(i)) {
            if (runs_.front().start != 0) {
                runs_.insert(runs_.begin(), Run{});
            }
            i = 0;
        }
        left -= Extend(i, left);
    }
}

std::size_t ConsoleText::FocusRun() {
    const qint64 focus = std::clamp<qint64>(focus_, 0, text_.Size() - 1);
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
    for (int back = 0; back < kLookBackLines; ++back) {
        if (start == 0 || IsBreakAt(start - 2)) {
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

qint64 ConsoleText::LineStartingAt(qint64 pos) const {
    if (pos >= text_.Size()) {
        return lines_.Count();
    }
    qint64 start = 0;
    const qint64 line = lines_.LineAt(pos, &start);
    Q_ASSERT(start == pos);
    return line;
}

void ConsoleText::ReplaceLines(qint64 first, qint64 n, const std::vector<std::uint32_t>& lengths) {
    if (complete_ && first + n <= resumeLines_) {
        resumeLines_ += qint64(lengths.size()) - n;
    }
    lines_.Replace(first, n, lengths.data(), lengths.size());
}

qint64 ConsoleText::Extend(std::size_t i, qint64 budget) {
    const qint64 size = text_.Size();
    const qint64 committed = size > 0 && text_.At(size - 1) == '\r' ? size - 1 : size;
    WrapState st = runs_[i].end;
    const qint64 fromLine = LineStartingAt(st.lineStart);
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
            cursorLine = LineStartingAt(cursorStart);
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
    Wrap(text_, Params(), st, limit, onLine);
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
        FinishTail(st);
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

void ConsoleText::FinishTail(WrapState st) {
    const qint64 size = text_.Size();
    const qint64 committed = size > 0 && text_.At(size - 1) == '\r' ? size - 1 : size;
    const WrapParams p = Params();
    auto push = [this](std::uint32_t length) {
        lines_.PushBack(length);
        return true;
    };
    Wrap(text_, p, st, committed, push);
    runs_.back().end = st;
    complete_ = true;
    resumeLines_ = lines_.Count();
    if (committed < size) {
        // The final CR, lone for now; the next append starts again before it.
        Wrap(text_, p, st, size, push);
    }
    if (size > st.lineStart) {
        lines_.PushBack(static_cast<std::uint32_t>(size - st.lineStart));
    }
}

void ConsoleText::AppendBytes(const char* bytes, qint64 n) {
    const qint64 oldSize = text_.Size();
    text_.Append(bytes, n);
    if (complete_) {
        lines_.Truncate(resumeLines_);
        FinishTail(runs_.back().end);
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

bool ConsoleText::RewrapAfterEdit(qint64 first, qint64 to, qint64 delta, qint64 editEnd) {
    const qint64 size = text_.Size();
    const qint64 committed = size > 0 && text_.At(size - 1) == '\r' ? size - 1 : size;
    WrapState& resume = runs_.back().end;
    const qint64 oldResumeStart = resume.lineStart;
    const qint64 firstStart = lines_.Start(first);
    LineIndex::Cursor old = lines_.At(first);
    qint64 oldStart = firstStart;
    qint64 oldLine = first;
    qint64 newStart = firstStart;
    bool met = false;
    scratch_.clear();
    auto onLine = [&](std::uint32_t length) {
        scratch_.push_back(length);
        newStart += length;
        if (newStart < editEnd || newStart >= size) {
            return true;
        }
        while (!old.AtEnd() && (oldStart < to || oldStart + delta < newStart)) {
            oldStart += old.Length();
            old.Next();
            ++oldLine;
        }
        // A start past the saved end state would leave that state stale.
        if (!old.AtEnd() && oldStart >= to && oldStart + delta == newStart &&
            oldStart <= oldResumeStart) {
            met = true;
            return false;
        }
        return true;
    };
    WrapState st = WrapState::At(firstStart);
    Wrap(text_, Params(), st, std::min(committed, firstStart + limits_.rewrapSlice), onLine);

    if (met) {
        const qint64 replaced = oldLine - first;
        lines_.Replace(first, replaced, scratch_.data(), scratch_.size());
        resume.lineStart += delta;
        resume.pos += delta;
        if (resume.cand >= 0) {
            resume.cand += delta;
        }
        resumeLines_ += qint64(scratch_.size()) - replaced;
        return true;
    }
    if (st.pos < committed) {
        return false;
    }
    lines_.Truncate(first);
    for (std::uint32_t length : scratch_) {
        lines_.PushBack(length);
    }
    FinishTail(st);
    return true;
}

void ConsoleText::EditBytes(qint64 from, qint64 to, const char* bytes, qint64 n) {
    // A CR right before the edit counts as changed: whether it pairs with the
    // byte after it may change.
    const qint64 changed = from > 0 && text_.At(from - 1) == '\r' ? from - 1 : from;
    const qint64 delta = n - (to - from);
    const qint64 size = text_.Size();

    // The run whose wrap has looked at a changed byte keeps its lines that
    // end before the line before the one holding the byte before them (the
    // wrap of a line can depend on the first byte of the line after next)
    // and goes on from there.
    std::size_t owner = runs_.size();
    std::size_t after = runs_.size();  // the first run past the edit's start
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        if (runs_[i].start > changed) {
            after = i;
            break;
        }
        if (IsComplete(i) || changed < runs_[i].end.pos) {
            owner = i;
            after = i + 1;
            break;
        }
    }
    qint64 first = 0;
    if (owner < runs_.size()) {
        const Run& r = runs_[owner];
        const qint64 runLine = LineStartingAt(r.start);
        qint64 start = 0;
        if (changed == r.start) {
            first = runLine;
        } else if (!IsComplete(owner) && changed - 1 >= r.end.lineStart) {
            first = std::max(runLine, LineStartingAt(r.end.lineStart) - 1);
        } else {
            first = std::max(runLine, lines_.LineAt(changed - 1, &start) - 1);
        }
    } else {
        qint64 start = 0;
        first = lines_.LineAt(from, &start);
    }
    const qint64 firstStart = lines_.Start(first);
    // Lines from the first line start at or after the edit's end stay.
    qint64 next = lines_.Count();
    qint64 nextStart = size;
    if (to < size) {
        next = lines_.LineAt(to, &nextStart);
        if (nextStart < to) {
            nextStart += lines_.Length(next);
            ++next;
        }
    }

    const bool settled = !Rewrapping();
    text_.Replace(from, to, bytes, n);
    if (focus_ >= to) {
        focus_ += delta;
    } else if (focus_ > from) {
        focus_ = from;
    }
    if (settled && RewrapAfterEdit(first, to, delta, from + n)) {
        return;
    }

    auto shift = [delta](WrapState st) {
        st.lineStart += delta;
        st.pos += delta;
        if (st.cand >= 0) {
            st.cand += delta;
        }
        return st;
    };
    std::size_t k = after;
    if (owner < runs_.size()) {
        Run& r = runs_[owner];
        const bool keeps = nextStart <= r.end.lineStart;
        Run rest;
        rest.start = nextStart + delta;
        rest.end = shift(r.end);
        r.end = WrapState::At(firstStart);
        if (keeps) {
            runs_.insert(runs_.begin() + std::ptrdiff_t(owner) + 1, rest);
            ++k;
        } else if (owner + 1 == runs_.size()) {
            complete_ = false;
        }
    }
    while (k < runs_.size()) {
        Run& c = runs_[k];
        if (c.start < to) {
            if (nextStart > c.end.lineStart) {
                if (k + 1 == runs_.size()) {
                    complete_ = false;
                }
                runs_.erase(runs_.begin() + std::ptrdiff_t(k));
                continue;
            }
            c.start = nextStart;
        }
        c.start += delta;
        c.end = shift(c.end);
        ++k;
    }

    scratch_.clear();
    for (qint64 left = nextStart + delta - firstStart; left > 0; left -= kLooseLineMax) {
        scratch_.push_back(std::uint32_t(std::min(left, kLooseLineMax)));
    }
    ReplaceLines(first, next - first, scratch_);
    if (text_.Size() == 0) {
        runs_.assign(1, Run{});
        complete_ = true;
        resumeLines_ = 0;
        return;
    }
    if (owner < runs_.size()) {
        Extend(owner, limits_.rewrapSlice);
    }
}

void ConsoleText::ReplaceSel(const char* bytes, std::size_t n) {
    const qint64 from = SelStart();
    const qint64 to = SelEnd();
    const qint64 count = static_cast<qint64>(n);
    if (from == to && count == 0) {
        return;
    }
    if (from == to && from == text_.Size()) {
        AppendBytes(bytes, count);
    } else {
        EditBytes(from, to, bytes, count);
    }
    // Exactly after the bytes, even between a CR they end with and an LF
    // that was there: the next chunk goes on from there.
    caret_ = anchor_ = from + count;
    caretAtLineEnd_ = false;
    goalValid_ = false;
    Changed();
}

void ConsoleText::Clear() {
    struct Old {
        TextStore text;
        LineIndex lines;
    };
    if (!disposal_) {
        disposal_ = std::make_unique<platform::Disposal>();
    }
    disposal_->Discard(Old{std::exchange(text_, TextStore(limits_.blockBytes, limits_.hotBlocks)),
                           std::exchange(lines_, LineIndex(limits_.leafLines))});
    runs_.assign(1, Run{});
    complete_ = true;
    resumeLines_ = 0;
    focus_ = 0;
    std::vector<std::uint32_t>().swap(scratch_);
    anchor_ = caret_ = 0;
    caretAtLineEnd_ = false;
    goalValid_ = false;
    Changed();
}

void ConsoleText::WaitCleared() {
    if (disposal_) {
        disposal_->WaitIdle();
    }
}

QByteArray ConsoleText::Mid(qint64 pos, qint64 n) const {
    pos = std::clamp<qint64>(pos, 0, text_.Size());
    n = std::clamp<qint64>(n, 0, text_.Size() - pos);
    QByteArray out(static_cast<qsizetype>(n), Qt::Uninitialized);
    text_.Copy(pos, n, out.data());
    return out;
}

bool ConsoleText::IsBreakAt(qint64 pos) const {
    return pos >= 0 && pos + 1 < text_.Size() && text_.At(pos) == '\r' && text_.At(pos + 1) == '\n';
}

bool ConsoleText::LineEndsWithBreak(qint64 index) const {
    return displayline::EndsWithBreak(text_, lines_, index);
}

qint64 ConsoleText::LineTextEnd(qint64 index) const {
    return displayline::TextEnd(text_, lines_, index);
}

QByteArray ConsoleText::Line(qint64 index) const {
    return displayline::Read(*this, lines_, index, kLineReadMax);
}

ConsoleSnapshot ConsoleText::Snapshot() {
    return ConsoleSnapshot(text_.Snapshot(), lines_.Share(),
                           WrapLayout{table_, width_, limits_.maxLine}, !Rewrapping());
}

qint64 ConsoleText::CaretLineCount() const {
    const qint64 n = lines_.Count();
    return n == 0 || LineEndsWithBreak(n - 1) ? n + 1 : n;
}

qint64 ConsoleText::LineOf(qint64 pos, bool atLineEnd) const {
    const qint64 n = lines_.Count();
    if (n == 0) {
        return 0;
    }
    if (pos >= text_.Size()) {
        return LineEndsWithBreak(n - 1) ? n : n - 1;
    }
    qint64 start = 0;
    const qint64 line = lines_.LineAt(std::max<qint64>(pos, 0), &start);
    if (atLineEnd && pos == start && line > 0 && !LineEndsWithBreak(line - 1)) {
        return line - 1;
    }
    return line;
}

int ConsoleText::XOf(qint64 line, qint64 pos) const {
    const qint64 start = lines_.Start(line);
    const qint64 end = std::min(pos, LineTextEnd(line));
    int x = 0;
    for (qint64 p = start; p < end && x <= width_;) {
        const QByteArrayView span = text_.SpanAt(p);
        const qint64 stop = std::min<qint64>(end, p + span.size());
        for (const char* c = span.data(); p < stop && x <= width_; ++c, ++p) {
            x = table_.Next(x, static_cast<unsigned char>(*c));
        }
    }
    return x;
}

qint64 ConsoleText::PositionAt(qint64 line, int x, bool* atLineEnd) const {
    if (atLineEnd != nullptr) {
        *atLineEnd = false;
    }
    const qint64 start = lines_.Start(line);
    const qint64 end = LineTextEnd(line);
    int cx = 0;
    for (qint64 p = start; p < end;) {
        const QByteArrayView span = text_.SpanAt(p);
        const qint64 stop = std::min<qint64>(end, p + span.size());
        for (const char* c = span.data(); p < stop; ++c, ++p) {
            const int next = table_.Next(cx, static_cast<unsigned char>(*c));
            if (x < cx + (next - cx + 1) / 2) {
                return p;
            }
            cx = next;
        }
    }
    if (atLineEnd != nullptr && line + 1 < lines_.Count() && !LineEndsWithBreak(line)) {
        *atLineEnd = true;
    }
    return end;
}

qint64 ConsoleText::Snap(qint64 pos) const {
    pos = std::clamp<qint64>(pos, 0, text_.Size());
    return pos > 0 && IsBreakAt(pos - 1) ? pos + 1 : pos;
}

qint64 ConsoleText::BeforeSplitPair(qint64 pos) const {
    return pos > 0 && IsBreakAt(pos - 1) ? pos - 1 : pos;
}

qint64 ConsoleText::PrevPos(qint64 pos) const {
    if (pos <= 0) {
        return 0;
    }
    return pos >= 2 && IsBreakAt(pos - 2) ? pos - 2 : pos - 1;
}

qint64 ConsoleText::NextPos(qint64 pos) const {
    if (pos >= text_.Size()) {
        return text_.Size();
    }
    return IsBreakAt(pos) ? pos + 2 : pos + 1;
}

void ConsoleText::SetSelection(qint64 anchor, qint64 caret, bool caretAtLineEnd) {
    anchor_ = Snap(anchor);
    caret_ = Snap(caret);
    caretAtLineEnd_ = caretAtLineEnd && caret_ == caret;
    goalValid_ = false;
    Changed();
}

void ConsoleText::SelectWordAt(qint64 pos) {
    const qint64 size = text_.Size();
    pos = Snap(pos);
    // At the end of a line's text the word before it is meant.
    if (pos > 0 && (pos == size || IsBreakAt(pos))) {
        pos = PrevPos(pos);
    }
    if (pos >= size || IsBreakAt(pos) || (pos > 0 && IsBreakAt(pos - 1))) {
        SetSelection(pos, NextPos(pos));
        return;
    }
    const bool blank = IsBlank(text_.At(pos));
    auto same = [&](qint64 p) {
        const unsigned char b = text_.At(p);
        return IsBlank(b) == blank && !(b == '\r' && IsBreakAt(p)) &&
               !(b == '\n' && IsBreakAt(p - 1));
    };
    qint64 a = pos;
    while (a > 0 && same(a - 1)) {
        --a;
    }
    qint64 e = pos;
    while (e < size && same(e)) {
        ++e;
    }
    SetSelection(a, e);
}

void ConsoleText::MoveCaret(Move move, bool extend, qint64 pageLines) {
    // Keys move the caret from where it is shown.
    const qint64 caret = BeforeSplitPair(caret_);
    const qint64 anchor = BeforeSplitPair(anchor_);
    qint64 pos = caret;
    bool atEnd = false;
    bool vertical = false;
    const qint64 size = text_.Size();
    switch (move) {
        case Move::Left:
            pos = !extend && HasSelection() ? SelStart() : PrevPos(caret);
            break;
        case Move::Right:
            pos = !extend && HasSelection() ? SelEnd() : NextPos(caret);
            break;
        case Move::WordLeft: {
            pos = PrevPos(caret);
            while (pos > 0 && IsBlank(text_.At(pos))) {
                pos = PrevPos(pos);
            }
            while (pos > 0 && !IsBlank(text_.At(pos - 1)) && text_.At(pos - 1) != '\n') {
                --pos;
            }
            pos = Snap(pos);
            break;
        }
        case Move::WordRight: {
            if (IsBreakAt(pos)) {
                pos += 2;
                break;
            }
            while (pos < size && !IsBlank(text_.At(pos)) && !IsBreakAt(pos)) {
                ++pos;
            }
            while (pos < size && IsBlank(text_.At(pos))) {
                ++pos;
            }
            break;
        }
        case Move::Up:
        case Move::Down:
        case Move::PageUp:
        case Move::PageDown: {
            const qint64 line = LineOf(caret, caretAtLineEnd_);
            if (!goalValid_) {
                goalX_ = XOf(line, caret);
            }
            const qint64 step =
                std::max<qint64>(1, move == Move::Up || move == Move::Down ? 1 : pageLines);
            const qint64 dir = move == Move::Up || move == Move::PageUp ? -1 : 1;
            const qint64 target = std::clamp<qint64>(line + dir * step, 0, CaretLineCount() - 1);
            pos = PositionAt(target, goalX_, &atEnd);
            vertical = true;
            break;
        }
        case Move::LineStart:
            pos = LineStart(LineOf(caret, caretAtLineEnd_));
            break;
        case Move::LineEnd: {
            const qint64 line = LineOf(caret, caretAtLineEnd_);
            pos = LineTextEnd(line);
            atEnd = line + 1 < lines_.Count() && !LineEndsWithBreak(line);
            break;
        }
        case Move::TextStart:
            pos = 0;
            break;
        case Move::TextEnd:
            pos = size;
            break;
    }
    const int goal = goalX_;
    SetSelection(extend ? anchor : pos, pos, atEnd);
    if (vertical) {
        goalX_ = goal;
        goalValid_ = true;
    }
}
