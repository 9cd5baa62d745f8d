#pragma once

// The console model kept plainly, to check ConsoleText against: the text as
// one string, the caret and the anchor as offsets into it, and the display
// lines laid out from scratch by the reference wrap after every change.
// Every rule is applied straight to the string, with no index, block or
// saved wrap state. Word moves and the word selection look at most wordScan
// bytes each way.

#include <algorithm>
#include <string>
#include <vector>

#include "console/model/ConsoleText.h"
#include "tests/console/WrapReference.h"

class ReferenceConsole {
public:
    using Move = ConsoleText::Move;

    ReferenceConsole(qint64 maxLine, qint64 wordScan) : maxLine_(maxLine), wordScan_(wordScan) {
        table_.advance.fill(1);
        table_.tabStop = 8;
    }

    // --- Changes --------------------------------------------------------

    void SetAdvances(AdvanceTable table) {
        table.tabStop = std::max(1, table.tabStop);
        for (int& a : table.advance) {
            a = std::max(0, a);
        }
        table_ = table;
        Layout();
        goalValid_ = false;
    }

    void SetWrapWidth(int pixels) {
        pixels = std::clamp(pixels, 1, kUnlimitedWidth);
        if (pixels == width_) {
            return;
        }
        width_ = pixels;
        Layout();
        goalValid_ = false;
    }

    // At the end, whatever is selected; the caret and the anchor stay.
    void Append(const std::string& bytes) {
        if (bytes.empty()) {
            return;
        }
        text_ += bytes;
        Layout();
    }

    void Clear() {
        text_.clear();
        anchor_ = caret_ = 0;
        atLineEnd_ = false;
        goalValid_ = false;
        Layout();
    }

    void SetSelection(qint64 anchor, qint64 caret, bool atLineEnd) {
        anchor_ = Snap(anchor);
        caret_ = Snap(caret);
        atLineEnd_ = atLineEnd && caret_ == caret;
        goalValid_ = false;
    }

    // The run of word bytes, or of blanks, at pos; a break alone.
    void SelectWordAt(qint64 pos) {
        pos = Snap(pos);
        if (pos > 0 && (pos == Size() || IsPair(pos))) {
            pos = Before(pos);  // the end of a line's text means the word before it
        }
        if (pos >= Size() || IsPair(pos) || IsPair(pos - 1)) {
            SetSelection(pos, After(pos), false);
            return;
        }
        const bool blank = IsBlank(pos);
        auto alike = [&](qint64 p) { return IsBlank(p) == blank && !InPair(p); };
        qint64 from = pos;
        while (from > std::max<qint64>(0, pos - wordScan_) && alike(from - 1)) {
            --from;
        }
        qint64 to = pos;
        while (to < std::min(Size(), pos + wordScan_) && alike(to)) {
            ++to;
        }
        SetSelection(from, to, false);
    }

    void MoveCaret(Move move, bool extend, qint64 pageLines) {
        // A caret left between a CR and its LF moves from before the CR,
        // where it is shown.
        const qint64 caret = IsPair(caret_ - 1) ? caret_ - 1 : caret_;
        const qint64 anchor = IsPair(anchor_ - 1) ? anchor_ - 1 : anchor_;
        const bool selection = anchor_ != caret_;
        qint64 pos = caret;
        bool atEnd = false;
        bool vertical = false;
        switch (move) {
            case Move::Left:
                pos = !extend && selection ? std::min(anchor_, caret_) : Before(caret);
                break;
            case Move::Right:
                pos = !extend && selection ? std::max(anchor_, caret_) : After(caret);
                break;
            case Move::WordLeft: {
                // Back over blanks, then to the start of the word (a word
                // ends at a blank or after an LF); no further back than
                // wordScan bytes.
                const qint64 lowest = std::max<qint64>(0, caret - wordScan_);
                pos = Before(caret);
                while (pos > lowest && IsBlank(pos)) {
                    pos = Before(pos);
                }
                while (pos > lowest && !IsBlank(pos - 1) && text_[std::size_t(pos - 1)] != '\n') {
                    --pos;
                }
                pos = Snap(pos);
                break;
            }
            case Move::WordRight: {
                // Over a break, or over the word and the blanks after it; no
                // further on than wordScan bytes.
                if (IsPair(pos)) {
                    pos += 2;
                    break;
                }
                const qint64 highest = std::min(Size(), caret + wordScan_);
                while (pos < highest && !IsBlank(pos) && !IsPair(pos)) {
                    ++pos;
                }
                while (pos < highest && IsBlank(pos)) {
                    ++pos;
                }
                break;
            }
            case Move::Up:
            case Move::Down:
            case Move::PageUp:
            case Move::PageDown: {
                const qint64 line = LineOf(caret, atLineEnd_);
                if (!goalValid_) {
                    goalX_ = XOf(line, caret);
                }
                const qint64 step =
                    move == Move::Up || move == Move::Down ? 1 : std::max<qint64>(1, pageLines);
                const qint64 dir = move == Move::Up || move == Move::PageUp ? -1 : 1;
                const qint64 target =
                    std::clamp<qint64>(line + dir * step, 0, CaretLineCount() - 1);
                pos = PositionAt(target, goalX_, &atEnd);
                vertical = true;
                break;
            }
            case Move::LineStart:
                pos = LineStart(LineOf(caret, atLineEnd_));
                break;
            case Move::LineEnd: {
                const qint64 line = LineOf(caret, atLineEnd_);
                pos = LineTextEnd(line);
                atEnd = line + 1 < LineCount() && !LineEndsWithBreak(line);
                break;
            }
            case Move::TextStart:
                pos = 0;
                break;
            case Move::TextEnd:
                pos = Size();
                break;
        }
        const int goal = goalX_;
        SetSelection(extend ? anchor : pos, pos, atEnd);
        if (vertical) {
            goalX_ = goal;
            goalValid_ = true;
        }
    }

    // --- State ------------------------------------------------------------

    const std::string& Text() const { return text_; }
    qint64 Size() const { return qint64(text_.size()); }
    qint64 Caret() const { return caret_; }
    qint64 Anchor() const { return anchor_; }
    bool CaretAtLineEnd() const { return atLineEnd_; }

    qint64 LineCount() const { return qint64(starts_.size()); }
    qint64 LineStart(qint64 line) const {
        return line < LineCount() ? starts_[std::size_t(line)] : Size();
    }
    bool LineEndsWithBreak(qint64 line) const {
        if (line < 0 || line >= LineCount()) {
            return false;
        }
        const qint64 end = LineStart(line + 1);
        return end - LineStart(line) >= 2 && IsPair(end - 2);
    }
    qint64 LineTextEnd(qint64 line) const {
        if (line >= LineCount()) {
            return Size();
        }
        const qint64 end = LineStart(line + 1);
        return LineEndsWithBreak(line) ? end - 2 : end;
    }
    qint64 CaretLineCount() const {
        const qint64 n = LineCount();
        return n == 0 || LineEndsWithBreak(n - 1) ? n + 1 : n;
    }
    qint64 LineOf(qint64 pos, bool atLineEnd) const {
        const qint64 n = LineCount();
        if (n == 0) {
            return 0;
        }
        if (pos >= Size()) {
            return LineEndsWithBreak(n - 1) ? n : n - 1;
        }
        const qint64 line =
            qint64(std::upper_bound(starts_.begin(), starts_.end(), std::max<qint64>(pos, 0)) -
                   starts_.begin()) -
            1;
        if (atLineEnd && pos == LineStart(line) && line > 0 && !LineEndsWithBreak(line - 1)) {
            return line - 1;
        }
        return line;
    }
    // The pen position of pos in its line; the walk stops past the width.
    int XOf(qint64 line, qint64 pos) const {
        const qint64 end = std::min(pos, LineTextEnd(line));
        int x = 0;
        for (qint64 p = LineStart(line); p < end && x <= width_; ++p) {
            x = table_.Next(x, Byte(p));
        }
        return x;
    }
    qint64 PositionAt(qint64 line, int x, bool* atLineEnd) const {
        *atLineEnd = false;
        const qint64 end = LineTextEnd(line);
        int cx = 0;
        for (qint64 p = LineStart(line); p < end; ++p) {
            const int next = table_.Next(cx, Byte(p));
            if (x < cx + (next - cx + 1) / 2) {
                return p;  // nearer to this byte's left edge
            }
            cx = next;
        }
        *atLineEnd = line + 1 < LineCount() && !LineEndsWithBreak(line);
        return end;
    }

private:
    static constexpr int kUnlimitedWidth = 1 << 30;

    void Layout() { starts_ = ReferenceLineStarts(text_, table_, width_, maxLine_); }

    unsigned char Byte(qint64 p) const { return static_cast<unsigned char>(text_[std::size_t(p)]); }
    bool IsBlank(qint64 p) const { return Byte(p) == ' ' || Byte(p) == '\t'; }
    // A CR LF pair starts at p.
    bool IsPair(qint64 p) const {
        return p >= 0 && p + 1 < Size() && Byte(p) == '\r' && Byte(p + 1) == '\n';
    }
    bool InPair(qint64 p) const { return IsPair(p) || IsPair(p - 1); }
    // A position set inside a pair goes past it.
    qint64 Snap(qint64 pos) const {
        pos = std::clamp<qint64>(pos, 0, Size());
        return IsPair(pos - 1) ? pos + 1 : pos;
    }
    // One character back or on; a pair counts as one.
    qint64 Before(qint64 pos) const { return pos <= 0 ? 0 : IsPair(pos - 2) ? pos - 2 : pos - 1; }
    qint64 After(qint64 pos) const {
        return pos >= Size() ? Size() : IsPair(pos) ? pos + 2 : pos + 1;
    }

    qint64 maxLine_;
    qint64 wordScan_;
    AdvanceTable table_;
    int width_ = kUnlimitedWidth;
    std::string text_;
    std::vector<qint64> starts_;

    qint64 anchor_ = 0;
    qint64 caret_ = 0;
    bool atLineEnd_ = false;
    int goalX_ = 0;
    bool goalValid_ = false;
};
