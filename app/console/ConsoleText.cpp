/*
 * Keeps an 8-bit text, its wrapped display lines and an anchor with a caret in step with one
 * another. ReplaceSel sends new bytes either to AppendBytes, which goes on from the wrap state in
 * resume_, or to EditBytes, which wraps again only until the new lines meet the old ones. A change
 * of the byte widths or the wrap width goes through Rewrap instead. resume_ and resumeLines_
 * describe the same point of the line index and have to change together. Changed() comes last in
 * each operation, so the handler sees text, lines and selection that agree.
 */
#include "app/console/ConsoleText.h"

#include <algorithm>

namespace {

constexpr int kUnlimitedWidth = 1 << 30;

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
      width_(kUnlimitedWidth) {}

WrapParams ConsoleText::Params() const {
    WrapParams p;
    p.table = &table_;
    p.width = width_;
    p.maxLine = limits_.maxLine;
    return p;
}

// The table is copied and then limited: negative advances become 0 and the tab stop is at least 1,
// so the wrap and the caret walks work with the same corrected values.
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
    // An unchanged width costs nothing and does not call the handler, so a resize that keeps the
    // width is cheap.
    if (pixels == width_) {
        return;
    }
    width_ = pixels;
    Rewrap();
    Changed();
}

void ConsoleText::Rewrap() {
    lines_.Clear();
    FinishTail(WrapState::At(0));
    // goalX_ is in pixels of the old layout, so the next vertical move has to measure it again.
    goalValid_ = false;
}

void ConsoleText::FinishTail(WrapState st) {
    const qint64 size = text_.Size();
    // A final CR is held back because an LF may follow. For "ab\r" committed is 2 and the saved
    // state stops after "ab", while the display line pushed below has all 3 bytes.
    const qint64 committed = size > 0 && text_.At(size - 1) == '\r' ? size - 1 : size;
    const WrapParams p = Params();
    auto push = [this](std::uint32_t length) {
        lines_.PushBack(length);
        return true;
    };
    Wrap(text_, p, st, committed, push);
    resume_ = st;
    // Lines counted here are final for appends; whatever is pushed after this point is provisional
    // and gets cut off by AppendBytes.
    resumeLines_ = lines_.Count();
    if (committed < size) {
        // The final CR, lone for now; the next append starts again before it.
        Wrap(text_, p, st, size, push);
    }
    // Wrap reports only finished lines, so the open last line is added by hand with the bytes that
    // remain. Without it the lengths in the index would not add up to the text size.
    if (size > st.lineStart) {
        lines_.PushBack(static_cast<std::uint32_t>(size - st.lineStart));
    }
}

void ConsoleText::AppendBytes(const char* bytes, qint64 n) {
    text_.Append(bytes, n);
    // Removes the provisional lines FinishTail added after saving its state. If "ab\r" is followed
    // by "\n", its line of 3 bytes goes and one of 4 bytes takes its place.
    lines_.Truncate(resumeLines_);
    FinishTail(resume_);
}

void ConsoleText::EditBytes(qint64 from, qint64 to, const char* bytes, qint64 n) {
    // Lines that end before the line before the one holding the byte before
    // the first changed byte cannot change. A CR right before the edit counts
    // as changed: whether it pairs with the byte after it may change.
    const qint64 changed = from > 0 && text_.At(from - 1) == '\r' ? from - 1 : from;
    qint64 first = 0;
    if (changed > 0) {
        qint64 s = 0;
        // One line further back than the line holding the byte before the change; in the first
        // line the result would be -1 and is raised to 0.
        first = std::max<qint64>(0, lines_.LineAt(changed - 1, &s) - 1);
    }
    const qint64 firstStart = lines_.Start(first);
    const qint64 oldResumeStart = resume_.lineStart;
    // The shift of everything after the edit: replacing 2 bytes by 5 gives 3, so an old line start
    // at 100 is looked for at 103.
    const qint64 delta = n - (to - from);
    const qint64 editEnd = from + n;

    text_.Replace(from, to, bytes, n);

    const qint64 size = text_.Size();
    const qint64 committed = size > 0 && text_.At(size - 1) == '\r' ? size - 1 : size;
    // The index still describes the old text here, although text_ is already changed. The cursor
    // depends on that, so lines_ must not be touched until the wrap below is over.
    LineIndex::Cursor old = lines_.At(first);
    qint64 oldStart = firstStart;
    qint64 oldLine = first;
    qint64 newStart = firstStart;
    bool met = false;
    scratch_.clear();
    auto onLine = [&](std::uint32_t length) {
        scratch_.push_back(length);
        newStart += length;
        // Inside the inserted bytes no old start can match, and at the end of the text there is
        // nothing left to keep.
        if (newStart < editEnd || newStart >= size) {
            return true;
        }
        // Both sequences of starts only grow, so the old cursor moves forward alone and the search
        // stays linear. Starts before `to` belong to removed or earlier text and are passed over.
        while (!old.AtEnd() && (oldStart < to || oldStart + delta < newStart)) {
            oldStart += old.Length();
            old.Next();
            ++oldLine;
        }
        // A start past the saved end state would leave that state stale.
        if (!old.AtEnd() && oldStart >= to && oldStart + delta == newStart &&
            oldStart <= oldResumeStart) {
            met = true;
            // Returning false stops the wrap; the old lines from oldLine on are still right, as
            // lengths do not depend on the offset.
            return false;
        }
        return true;
    };
    WrapState st = WrapState::At(firstStart);
    Wrap(text_, Params(), st, committed, onLine);

    if (met) {
        // Only the lines passed by the old cursor are exchanged. The saved state lies past the
        // edit, so its offsets move by delta and its line count by the difference; a negative cand
        // is no offset and stays.
        const qint64 replaced = oldLine - first;
        lines_.Replace(first, replaced, scratch_.data(), scratch_.size());
        resume_.lineStart += delta;
        resume_.pos += delta;
        if (resume_.cand >= 0) {
            resume_.cand += delta;
        }
        resumeLines_ += qint64(scratch_.size()) - replaced;
        return;
    }
    // No old start was met, so everything from `first` on is replaced by the new lines. FinishTail
    // then continues from st, which has reached the committed end, and saves a fresh state.
    lines_.Truncate(first);
    for (std::uint32_t length : scratch_) {
        lines_.PushBack(length);
    }
    FinishTail(st);
}

void ConsoleText::ReplaceSel(const char* bytes, std::size_t n) {
    const qint64 from = SelStart();
    const qint64 to = SelEnd();
    const qint64 count = static_cast<qint64>(n);
    if (from == to && count == 0) {
        return;
    }
    // Received output normally takes this path, which never looks at earlier lines. A selection
    // reaching the end still needs EditBytes, since bytes are removed.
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
    text_.Clear();
    lines_.Clear();
    resume_ = WrapState::At(0);
    resumeLines_ = 0;
    // Swapping with an empty vector gives the memory back, which clear() would not do. The
    // advances and the wrap width stay as they were.
    std::vector<std::uint32_t>().swap(scratch_);
    anchor_ = caret_ = 0;
    caretAtLineEnd_ = false;
    goalValid_ = false;
    Changed();
}

QByteArray ConsoleText::Mid(qint64 pos, qint64 n) const {
    // Both values are cut to the text: with 10 bytes, position 8 and length 5 give the last 2
    // bytes. Copy relies on this range.
    pos = std::clamp<qint64>(pos, 0, text_.Size());
    n = std::clamp<qint64>(n, 0, text_.Size() - pos);
    QByteArray out(static_cast<qsizetype>(n), Qt::Uninitialized);
    text_.Copy(pos, n, out.data());
    return out;
}

bool ConsoleText::IsBreakAt(qint64 pos) const {
    // Out-of-range positions give false, -1 included, so callers may pass p - 1 unchecked. A CR as
    // the very last byte is not a break.
    return pos >= 0 && pos + 1 < text_.Size() && text_.At(pos) == '\r' && text_.At(pos + 1) == '\n';
}

bool ConsoleText::LineEndsWithBreak(qint64 index) const {
    if (index < 0 || index >= lines_.Count()) {
        return false;
    }
    const qint64 end = lines_.Start(index) + lines_.Length(index);
    return lines_.Length(index) >= 2 && IsBreakAt(end - 2);
}

qint64 ConsoleText::LineTextEnd(qint64 index) const {
    // The empty line after a final break has no entry in the index. It starts and ends at the text
    // size, so XOf gives 0 there and PositionAt the end of the text.
    if (index >= lines_.Count()) {
        return text_.Size();
    }
    const qint64 end = lines_.Start(index) + lines_.Length(index);
    return LineEndsWithBreak(index) ? end - 2 : end;
}

QByteArray ConsoleText::Line(qint64 index) const {
    if (index < 0 || index >= lines_.Count()) {
        return {};
    }
    const qint64 start = lines_.Start(index);
    return Mid(start, std::min(LineTextEnd(index) - start, kLineReadMax));
}

qint64 ConsoleText::CaretLineCount() const {
    const qint64 n = lines_.Count();
    // An empty text gives 1, "ab" gives 1 and "ab\r\n" gives 2.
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
    // A soft line end and the start of the next line are the same offset; only the flag tells them
    // apart. After a real break the flag has no effect.
    if (atLineEnd && pos == start && line > 0 && !LineEndsWithBreak(line - 1)) {
        return line - 1;
    }
    return line;
}

int ConsoleText::XOf(qint64 line, qint64 pos) const {
    const qint64 start = lines_.Start(line);
    const qint64 end = std::min(pos, LineTextEnd(line));
    int x = 0;
    // The walk has to begin at the line start because a tab's width depends on x. It goes span by
    // span, as a line may cross storage blocks.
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
            // A byte is split at its middle, rounded up: for one 7 pixels wide, offsets 0 to 3
            // give the position before it and 4 to 6 the one after.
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
    // In "a\r\nb" position 2 becomes 3; other positions in the text stay.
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
    // The flag was meant for the position asked for, so it is dropped when Snap has moved the
    // caret.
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
    // A break is selected as a whole, both bytes. In an empty text both ends are 0 and nothing is
    // selected.
    if (pos >= size || IsBreakAt(pos) || (pos > 0 && IsBreakAt(pos - 1))) {
        SetSelection(pos, NextPos(pos));
        return;
    }
    const bool blank = IsBlank(text_.At(pos));
    // Tells whether a byte continues the run: the same kind, blank or not, and no part of a CR LF
    // pair. A lone CR or LF counts as a word byte.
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
            // Blanks before the caret are skipped first, then the word. From the start of "x" in
            // "foo bar\r\nx" the caret steps over the break and lands before "bar".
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
            // Stops at a break, so the end of a line is a stop of its own and the next press
            // crosses the break. In "foo  bar" it goes from 0 to 5.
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
            // The column is measured only on the first of a run of vertical moves; later ones
            // reuse it.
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
    // SetSelection drops the goal, so it is put back after a vertical move. Going down from x 200
    // through a short line thus returns to x 200 on the next long one.
    const int goal = goalX_;
    SetSelection(extend ? anchor : pos, pos, atEnd);
    if (vertical) {
        goalX_ = goal;
        goalValid_ = true;
    }
}
