/*
 * Turns reader actions into a caret and an anchor that are legal places in the text. SelectWordAt
 * and MoveCaret work out a target by reading bytes and asking the layout, then hand it to Set,
 * which clamps it, moves it out of a CR LF pair and ends the run of vertical moves. MoveCaret
 * therefore marks the goal column valid again after Set. Offsets are only checked against the text
 * given in the call, so Reset has to follow when that text is emptied.
 */
#include "console/model/ConsoleSelection.h"

#include "console/model/ByteReader.h"

namespace {

bool IsBlank(unsigned char b) {
    return b == ' ' || b == '\t';
}

// A position set between a CR and its LF goes past the LF.
qint64 Snap(ByteReader& r, qint64 pos) {
    // Clamping comes first, so the break test reads around a position inside the text. In
    // "ab\r\ncd", 3 lies inside the pair and becomes 4, while 2 and 4 stay.
    pos = std::clamp<qint64>(pos, 0, r.Size());
    return pos > 0 && r.IsBreakAt(pos - 1) ? pos + 1 : pos;
}

// A position between the CR and the LF of a pair, as the one before the CR.
qint64 BeforeSplitPair(ByteReader& r, qint64 pos) {
    return pos > 0 && r.IsBreakAt(pos - 1) ? pos - 1 : pos;
}

// One character back or on; a pair counts as one.
qint64 PrevPos(ByteReader& r, qint64 pos) {
    if (pos <= 0) {
        return 0;
    }
    // From 4 in "ab\r\n" this gives 2, the CR. A pos inside the pair would not be recognised here,
    // so callers bring it out first.
    return pos >= 2 && r.IsBreakAt(pos - 2) ? pos - 2 : pos - 1;
}

qint64 NextPos(ByteReader& r, qint64 pos) {
    if (pos >= r.Size()) {
        return r.Size();
    }
    return r.IsBreakAt(pos) ? pos + 2 : pos + 1;
}

}  // namespace

void ConsoleSelection::Set(const TextStore& text, qint64 anchor, qint64 caret,
                           bool caretAtLineEnd) {
    ByteReader r(text);
    anchor_ = Snap(r, anchor);
    caret_ = Snap(r, caret);
    // The flag belongs to the exact offset asked for. If Snap moved the caret, it now stands past
    // a break, where no soft line end is meant.
    caretAtLineEnd_ = caretAtLineEnd && caret_ == caret;
    goalValid_ = false;
}

void ConsoleSelection::Reset() {
    anchor_ = caret_ = 0;
    caretAtLineEnd_ = false;
    goalValid_ = false;
}

void ConsoleSelection::SelectWordAt(const TextStore& text, qint64 pos) {
    ByteReader r(text);
    const qint64 size = text.Size();
    pos = Snap(r, pos);
    // At the end of a line's text the word before it is meant.
    if (pos > 0 && (pos == size || r.IsBreakAt(pos))) {
        // In "ab\r\n", 2 becomes 1 and the word is taken; 4, the end of the text, becomes 2 and
        // the break itself is taken below.
        pos = PrevPos(r, pos);
    }
    // A break is selected as a whole pair, never as part of a run. In an empty text both ends are
    // 0 and nothing is selected.
    if (pos >= size || r.IsBreakAt(pos) || (pos > 0 && r.IsBreakAt(pos - 1))) {
        Set(text, pos, NextPos(r, pos));
        return;
    }
    const bool blank = IsBlank(r.At(pos));
    // The run goes on while bytes are of the first one's kind and outside a CR LF pair. A lone CR
    // or LF counts as a word byte. In "ab  cd", pos 2 selects 2 to 4, the two blanks.
    auto same = [&](qint64 p) {
        const unsigned char b = r.At(p);
        return IsBlank(b) == blank && !(b == '\r' && r.IsBreakAt(p)) &&
               !(b == '\n' && r.IsBreakAt(p - 1));
    };
    const qint64 lowest = std::max<qint64>(0, pos - wordScan_);
    const qint64 highest = std::min(size, pos + wordScan_);
    qint64 a = pos;
    while (a > lowest && same(a - 1)) {
        --a;
    }
    qint64 e = pos;
    while (e < highest && same(e)) {
        ++e;
    }
    Set(text, a, e);
}

void ConsoleSelection::MoveCaret(const TextStore& text, const ConsoleLayout& layout, Move move,
                                 bool extend, qint64 pageLines) {
    ByteReader r(text);
    // Keys move the caret from where it is shown.
    const qint64 caret = BeforeSplitPair(r, caret_);
    // Set alone would push such an anchor past the LF, and extending forward would then leave the
    // break out of the selection.
    const qint64 anchor = BeforeSplitPair(r, anchor_);
    qint64 pos = caret;
    bool atEnd = false;
    bool vertical = false;
    const qint64 size = text.Size();
    switch (move) {
        case Move::Left:
            // Without extend, a selection collapses to its near edge and the caret goes no
            // further.
            pos = !extend && HasSelection() ? SelStart() : PrevPos(r, caret);
            break;
        case Move::Right:
            pos = !extend && HasSelection() ? SelEnd() : NextPos(r, caret);
            break;
        case Move::WordLeft: {
            // Back over blanks, then to the start of the word (a word ends at
            // a blank or after an LF).
            const qint64 lowest = std::max<qint64>(0, caret - wordScan_);
            // The first step is taken without looking at the byte, so the move makes progress from
            // a word's start. In "foo  bar", 5 goes to 4, over the blanks to 2, then to 0.
            pos = PrevPos(r, caret);
            while (pos > lowest && IsBlank(r.At(pos))) {
                pos = PrevPos(r, pos);
            }
            while (pos > lowest && !IsBlank(r.At(pos - 1)) && r.At(pos - 1) != '\n') {
                --pos;
            }
            pos = Snap(r, pos);
            break;
        }
        case Move::WordRight: {
            // Over a break, or over the word and the blanks after it.
            if (r.IsBreakAt(pos)) {
                pos += 2;
                break;
            }
            // In "foo  bar" the move goes from 0 to 5. Blanks before a break end the move at the
            // CR, and the next one crosses the pair.
            const qint64 highest = std::min(size, caret + wordScan_);
            while (pos < highest && !IsBlank(r.At(pos)) && !r.IsBreakAt(pos)) {
                ++pos;
            }
            while (pos < highest && IsBlank(r.At(pos))) {
                ++pos;
            }
            break;
        }
        case Move::Up:
        case Move::Down:
        case Move::PageUp:
        case Move::PageDown: {
            const qint64 line = layout.LineOf(text, caret, caretAtLineEnd_);
            // The column is measured at the first vertical move only, so passing through a short
            // line does not lose it.
            if (!goalValid_) {
                goalX_ = layout.XOf(text, line, caret);
            }
            const qint64 step =
                std::max<qint64>(1, move == Move::Up || move == Move::Down ? 1 : pageLines);
            const qint64 dir = move == Move::Up || move == Move::PageUp ? -1 : 1;
            const qint64 target =
                std::clamp<qint64>(line + dir * step, 0, layout.CaretLineCount(text) - 1);
            pos = layout.PositionAt(text, target, goalX_, &atEnd);
            vertical = true;
            break;
        }
        case Move::LineStart:
            // Passing caretAtLineEnd_ keeps Home on the upper line when End has put the caret at
            // its soft end; the same offset also starts the lower line.
            pos = layout.LineStart(layout.LineOf(text, caret, caretAtLineEnd_));
            break;
        case Move::LineEnd: {
            const qint64 line = layout.LineOf(text, caret, caretAtLineEnd_);
            pos = layout.LineTextEnd(text, line);
            // Only a wrap without a break makes the offset ambiguous; the last line and lines
            // ending in CR LF need no flag.
            atEnd = line + 1 < layout.Count() && !layout.LineEndsWithBreak(text, line);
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
    Set(text, extend ? anchor : pos, pos, atEnd);
    if (vertical) {
        goalX_ = goal;
        goalValid_ = true;
    }
}
