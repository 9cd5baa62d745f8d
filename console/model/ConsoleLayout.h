#pragma once

#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "console/model/LineIndex.h"
#include "console/model/TextStore.h"
#include "console/model/WordWrap.h"

// The console's display lines: its text wrapped at WrapWidth() pixels with
// the byte widths of Advances() (see WordWrap.h for the rules), kept as a
// LineIndex of line lengths that every change brings up to date. The text
// itself is the console's TextStore, handed to every call that reads it; it
// only ever grows at its end, or is emptied.
//
// Appending resumes the wrap from the state saved at the end of the previous
// append, so a chunk costs O(chunk) however long the last line is. A final CR
// is laid out as a lone CR but the saved state stops before it, so an LF
// arriving next turns the two into one break. A text that ends in a line
// break has no empty display line after it; a caret can still stand on that
// empty line (CaretLineCount()).
//
// A new layout (SetAdvances, SetWrapWidth) re-wraps the whole text, but not
// in one piece. The index stays a partition of the text into lines at every
// moment; the new layout sweeps over it in steps (RewrapStep), each made of
// slices of `rewrapSlice` bytes for `stepTime` at most, replacing the old
// lines it covers. What the new layout has made is held as runs: a run is the
// wrap begun at its first byte, up to the line where it stopped. Lines
// outside the runs are left from the old layout (or fill the gap up to the
// next old line boundary).
//   * The first run starts at the focus (Focus(): the byte the view keeps at
//     its top), or at a CR LF line start shortly before it, and the layout
//     change wraps its first slice at once, so the lines in view are right.
//     It goes on to the end of the text, then a run from the start of the
//     text goes on until one of its line starts falls on one of the later
//     run's: from a common line start on, two wraps make the same lines. A
//     CR LF line start is a line start in any wrap, so they meet at the
//     latest at the next one; a text without any is wrapped again to its end.
//   * Appends go on meanwhile: once the run that reaches the end is complete
//     they resume from its end state, before that they join the old layout's
//     last line.
//   * A new layout during a re-wrap starts it again.
// Once Rewrapping() is false the display lines are exactly those of a wrap
// from scratch, whatever the slice size and whatever came between the steps.
class ConsoleLayout {
public:
    struct Limits {
        std::size_t leafLines = 1024;
        qint64 maxLine = 0x7fffffff;  // longest display line, in bytes
        // Bytes laid out by one slice of a re-wrap.
        qint64 rewrapSlice = 256 * 1024;
        // A step of a re-wrap lays out slices until this much time has
        // passed (at least one slice; zero: exactly one).
        std::chrono::microseconds stepTime{4000};
    };

    // Until SetAdvances is called every byte is 1 pixel wide and the wrap
    // width is practically unlimited.
    explicit ConsoleLayout(const Limits& limits);

    // Both start a re-wrap of the whole text around Focus() and lay out its
    // first slice at once. SetWrapWidth returns false, doing nothing, when
    // the width stays.
    void SetAdvances(const TextStore& text, const AdvanceTable& table);
    const AdvanceTable& Advances() const { return table_; }
    bool SetWrapWidth(const TextStore& text, int pixels);
    int WrapWidth() const { return width_; }

    // The byte the view keeps at its top. A re-wrap starts around it, and
    // when it moves during one, the lines around it are wrapped next.
    void SetFocus(const TextStore& text, qint64 pos);
    qint64 Focus() const { return focus_; }
    // Whether lines of an earlier layout are still to be wrapped again; until
    // then the line count is an estimate.
    bool Rewrapping() const { return !(complete_ && runs_.size() == 1 && runs_[0].start == 0); }
    // One step of the re-wrap, bounded in time (Limits::stepTime).
    void RewrapStep(const TextStore& text);
    // Steps until the re-wrap is done.
    void FinishRewrap(const TextStore& text);

    // The text has grown from oldSize: lays out what came.
    void Appended(const TextStore& text, qint64 oldSize);
    // The text has been emptied: gives the old lines (to be freed elsewhere)
    // and starts afresh.
    LineIndex Cleared();

    const LineIndex& Lines() const { return lines_; }
    std::shared_ptr<const LineIndex> Share() { return lines_.Share(); }

    // Display lines, without a trailing empty one.
    qint64 Count() const { return lines_.Count(); }
    qint64 LineStart(qint64 index) const { return lines_.Start(index); }
    // End of the line's text: its break (if it has one) is not part of it.
    qint64 LineTextEnd(const TextStore& text, qint64 index) const;
    bool LineEndsWithBreak(const TextStore& text, qint64 index) const;
    // Lines a caret can be on: Count(), plus the empty line after a final
    // break or of an empty text.
    qint64 CaretLineCount(const TextStore& text) const;
    // The line a position is shown on. With atLineEnd, a position at a soft
    // line end belongs to the upper line.
    qint64 LineOf(const TextStore& text, qint64 pos, bool atLineEnd = false) const;

    // Pen position of pos in its line (pixels from the line's start). The walk
    // stops once it passes the wrap width, so the result is at most a byte's
    // advance beyond it (blanks hang further than that). Every byte the view
    // shows advances at least a pixel, so the walk reads at most a line's
    // width in bytes.
    int XOf(const TextStore& text, qint64 line, qint64 pos) const;
    // The position in a line nearest to x. Past the end of a soft-wrapped
    // line it is the line's end, and *atLineEnd is set. The walk stops once
    // it passes x.
    qint64 PositionAt(const TextStore& text, qint64 line, int x, bool* atLineEnd = nullptr) const;

private:
    // Lines made by the current layout: those from `start` up to
    // end.lineStart are the lines of a wrap begun at start, which has looked
    // at the bytes before end.pos. Both ends are line starts of the index.
    // Runs are in text order, and a run's end.pos is at most the next one's
    // start. Only the last run can be complete: reach the end of the text,
    // its end being the state at the end (before a final CR) that appends
    // resume from.
    struct Run {
        qint64 start = 0;
        WrapState end;
    };

    WrapParams Params() const;
    // Starts a re-wrap of the whole text and lays out its first slice.
    void Rewrap(const TextStore& text);
    // Lays out one slice of the re-wrap: rewrapSlice bytes at most.
    void Slice(const TextStore& text);
    // Lays out from st to the end of the text, appending the lines to the
    // index (which must end right before st.lineStart); the last run, which
    // ends at st, becomes complete.
    void FinishTail(const TextStore& text, WrapState st);
    bool IsComplete(std::size_t run) const { return complete_ && run + 1 == runs_.size(); }
    // Index line that starts at pos (a line start, or the end of the text).
    qint64 LineStartingAt(const TextStore& text, qint64 pos) const;
    // The run that holds focus_, after starting one there when there is none.
    std::size_t FocusRun(const TextStore& text);
    // Lays out from the end of run i with the current layout for at most
    // `budget` bytes, putting the lines it closes in place of the index's lines
    // from there on. It stops early where a line start falls on one of a later
    // run's (the two join), and completes the run at the end of the text.
    // Returns the bytes it laid out (at least 1, so that steps end).
    qint64 Extend(const TextStore& text, std::size_t i, qint64 budget);
    // Replaces `n` index lines from `first`, keeping the count of lines before
    // a complete run's end up to date.
    void ReplaceLines(qint64 first, qint64 n, const std::vector<std::uint32_t>& lengths);
    // Starts afresh over an empty text.
    void Reset();

    Limits limits_;
    LineIndex lines_;
    AdvanceTable table_;
    int width_;

    std::vector<Run> runs_;
    // The last run reaches the end of the text; resumeLines_ display lines
    // end before its end state's line.
    bool complete_ = true;
    qint64 resumeLines_ = 0;
    qint64 focus_ = 0;
    std::vector<std::uint32_t> scratch_;
};
