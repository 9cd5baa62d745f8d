#pragma once

// The console, file by file (console/model/ and console/view/).
//
// The model, konsola_console_model (Qt Core and zstd, no widgets):
//   ConsoleText.h    the text model: the bytes, the display lines, the caret
//                    and the selection, kept up to date on every change
//   ConsoleSnapshot.h  the bytes and the display lines as they were at one
//                    moment, for reading on other threads
//   Finder.h         the search over a snapshot on threads of its own: its
//                    ranges, its answer, ending it (FindTesting.h: its seam)
//   FindScan.h       one find thread's reading of a snapshot, block by block
//   FindPattern.h    what is looked for, and where it matches in a buffer
//   WordWrap.h/.inl  the greedy wrap over an advance table, resumable
//   TextStore.h      the bytes in blocks of 64 KiB: appends, insertions,
//                    removals, reading a span or piece by piece, snapshots
//   LineIndex.h      the display lines as a list of lengths, in leaves
//                    shared with snapshots; reading a line's bytes
//   BlockCache.h     which blocks are held raw (the hot blocks), and the
//                    compressing of the others: the worker's slots, reading
//                    ahead, the UI thread's time budget
//   TextSnapshot.h   the bytes as they were at one moment: the blocks shared,
//                    read with a decompressor of its own
//   BlockWorker.h    the thread that compresses and decompresses copies of
//                    blocks
//   BlockCodec.h     zstd at level 1 for one block
//   BlockSummary.h   what a compressed block keeps about its text for the
//                    search: a filter of its trigrams, its edges
//   ShownText.h      what each byte is shown as, and the tab rule: the
//                    view's and the printout's
//
// The view, konsola_console_view (Qt Widgets, on top of the model):
//   ConsoleAccessible.h  the accessible interface, read from the view
//   Console.h            the widget `Memo1`: drawing, scrolling, mouse and
//                        keys, copying, the coalesced refresh; it announces
//                        its changes to assistive technology
//   ConsoleClipboard.h   a range of a snapshot as the clipboard's and the
//                        primary selection's contents
//   ConsoleGlyphs.h      the console font resolved into a glyph and an
//                        advance per byte value
//
// A file includes only files listed below it (a file of the view also those
// of the model), so no two of them include each other.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "console/model/ConsoleSnapshot.h"
#include "console/model/LineIndex.h"
#include "console/model/TextStore.h"
#include "console/model/WordWrap.h"
#include "platform/system/Disposal.h"

// The console's text model, without widgets.
//
// Text: the exact bytes handed to ReplaceSel, 8-bit, never translated or
// dropped (TextStore). Only the pair CR LF breaks a line, also when its two
// bytes came in two insertions.
//
// Display lines: the text wrapped at WrapWidth() pixels with the byte widths
// of Advances() (see WordWrap.h for the rules), kept as a LineIndex of line
// lengths that every change updates incrementally:
//   * appending at the end resumes the wrap from the state saved at the end
//     of the previous append, so a chunk costs O(chunk) however long the last
//     line is. A final CR is laid out as a lone CR but the saved state stops
//     before it, so an LF arriving next turns the two into one break;
//   * an edit elsewhere re-wraps from the display line before the one holding
//     the byte before the edit (the wrap of a line can depend on the first
//     byte of the line after next; a CR right before the edit counts as
//     edited, as the edit can make or break its pair), until a new line start
//     falls on an old one past the edit; the lines after it are the old ones,
//     shifted.
// A text that ends in a line break has no empty display line after it; the
// caret can still stand on that empty line (CaretLineCount()).
//
// A new layout (SetAdvances, SetWrapWidth) re-wraps the whole text, but not
// in one piece. The index stays a partition of the text into lines at every
// moment; the new layout sweeps over it in steps (RewrapStep), each made of
// slices of Limits::rewrapSlice bytes for Limits::stepTime at most,
// replacing the old lines it covers. What the
// new layout has made is held as runs: a run is the wrap begun at its first
// byte, up to the line where it stopped. Lines outside the runs are left
// from the old layout (or fill the gap up to the next old line boundary).
//   * The first run starts at the focus (Focus(): the byte the view keeps at
//     its top), or at a CR LF line start shortly before it, and the layout
//     change wraps its first step at once, so the lines in view are right.
//     It goes on to the end of the text, then a run from the start of the
//     text goes on until one of its line starts falls on one of the later
//     run's: from a common line start on, two wraps make the same lines. A
//     CR LF line start is a line start in any wrap, so they meet at the
//     latest at the next one; a text without any is wrapped again to its end.
//   * Appends and edits go on meanwhile. An edit that touches a run re-wraps
//     from the line before, as above, but stops where it meets that run's
//     lines after the edit, or after rewrapSlice bytes: the rest is left to
//     the steps. An edit among old lines only changes the line it falls in.
//   * A new layout during a re-wrap starts it again.
// Once Rewrapping() is false the display lines are exactly those of a wrap
// from scratch. Edits use the same bound, so a middle insertion whose
// re-wrap does not meet the old lines soon also leaves the rest to steps.
//
// Caret and selection: an anchor and a caret, byte offsets. A position set
// between the CR and the LF of a pair moves on past the LF. Only an
// insertion leaves the caret there: it stands exactly after the inserted
// bytes, so that received chunks follow one another in arrival order even
// when one ends with a CR and the text after it starts with an LF. Such a
// caret is shown at the end of its line (LineOf, XOf), and keys move it from
// there. At a soft line end (a wrap without a break) the caret can belong to
// the end of the upper line instead of the start of the lower one
// (CaretAtLineEnd()), as after End.
class ConsoleText {
public:
    struct Limits {
        qsizetype blockBytes = TextStore::kDefaultBlockBytes;
        std::size_t leafLines = 1024;
        qint64 maxLine = 0x7fffffff;  // longest display line, in bytes
        std::size_t hotBlocks = TextStore::kDefaultHotBlocks;
        // Bytes laid out by one edit at most, and by one slice of a re-wrap.
        qint64 rewrapSlice = 256 * 1024;
        // A step of a re-wrap lays out slices until this much time has
        // passed (at least one slice; zero: exactly one).
        std::chrono::microseconds stepTime{4000};
    };
    static constexpr qint64 kLineReadMax = ConsoleSnapshot::kLineReadMax;

    enum class Move {
        Left,
        Right,
        WordLeft,
        WordRight,
        Up,
        Down,
        PageUp,
        PageDown,
        LineStart,
        LineEnd,
        TextStart,
        TextEnd,
    };

    // Until SetAdvances is called every byte is 1 pixel wide and the wrap
    // width is practically unlimited.
    ConsoleText();
    explicit ConsoleText(const Limits& limits);

    // Called after every change of the text, the layout or the selection.
    void SetChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

    // Layout. Both start a re-wrap of the whole text around Focus() and lay
    // out its first step at once.
    void SetAdvances(const AdvanceTable& table);
    const AdvanceTable& Advances() const { return table_; }
    void SetWrapWidth(int pixels);
    int WrapWidth() const { return width_; }

    // The byte the view keeps at its top. A re-wrap starts around it, and
    // when it moves during one, the lines around it are wrapped next. Edits
    // move it along with the bytes it is on (to the start of a removed span).
    void SetFocus(qint64 pos);
    qint64 Focus() const { return focus_; }
    // Whether lines of an earlier layout (or of a long edit) are still to be
    // wrapped again; until then the line count is an estimate.
    bool Rewrapping() const { return !(complete_ && runs_.size() == 1 && runs_[0].start == 0); }
    // One step of the re-wrap, bounded in time (Limits::stepTime).
    void RewrapStep();
    // Steps until the re-wrap is done.
    void FinishRewrap();

    // Puts the bytes in place of the selection, or at the caret when nothing
    // is selected; the caret ends up right after them.
    void ReplaceSel(const char* bytes, std::size_t n);
    // Empties the console at once; the old text and lines are freed on a
    // thread of their own (a month of text takes a while), and the memory
    // goes back to the system.
    void Clear();
    // Waits until what Clear let go of is freed (benchmarks, tests).
    void WaitCleared();

    qint64 Size() const { return text_.Size(); }
    unsigned char At(qint64 pos) const { return text_.At(pos); }
    QByteArray Mid(qint64 pos, qint64 n) const;
    // The whole text piece by piece, as TextStore::Pieces.
    TextStore::PieceVisitor Pieces() const { return text_.Pieces(); }
    // The bytes from pos to the end of the storage block holding it.
    QByteArrayView SpanAt(qint64 pos) const { return text_.SpanAt(pos); }

    // The compression of cold text (TextStore): Pack() is the UI thread's
    // share, bounded; Packing() tells whether it is to be called again.
    void Pack() { text_.Pack(); }
    bool Packing() const { return text_.Packing(); }
    void PackAll() { text_.PackAll(); }
    const TextStore& Store() const { return text_; }

    // The text and its display lines as they are now, for reading on any
    // thread whatever happens here afterwards. Cheap: a pass over the
    // block and leaf lists, no copy of the text or of the line lengths.
    // Taken during a re-wrap, it is not settled (ConsoleSnapshot::Settle).
    ConsoleSnapshot Snapshot();

    // Display lines, without a trailing empty one.
    qint64 LineCount() const { return lines_.Count(); }
    // A display line without its break, at most kLineReadMax bytes of it.
    QByteArray Line(qint64 index) const;
    qint64 LineStart(qint64 index) const { return lines_.Start(index); }
    // End of the line's text: its break (if it has one) is not part of it.
    qint64 LineTextEnd(qint64 index) const;
    bool LineEndsWithBreak(qint64 index) const;
    // Lines the caret can be on: LineCount(), plus the empty line after a
    // final break or of an empty text.
    qint64 CaretLineCount() const;
    // The line a position is shown on. With atLineEnd, a position at a soft
    // line end belongs to the upper line.
    qint64 LineOf(qint64 pos, bool atLineEnd = false) const;
    // Reads display line lengths in order (for painting); invalid after a change.
    LineIndex::Cursor LineCursor(qint64 index) const { return lines_.At(index); }

    // Pen position of pos in its line (pixels from the line's start). The walk
    // stops once it passes the wrap width, so the result is at most a byte's
    // advance beyond it (blanks hang further than that).
    int XOf(qint64 line, qint64 pos) const;
    // The position in a line nearest to x. Past the end of a soft-wrapped
    // line it is the line's end, and *atLineEnd is set.
    qint64 PositionAt(qint64 line, int x, bool* atLineEnd = nullptr) const;

    qint64 Caret() const { return caret_; }
    qint64 Anchor() const { return anchor_; }
    qint64 SelStart() const { return std::min(anchor_, caret_); }
    qint64 SelEnd() const { return std::max(anchor_, caret_); }
    bool HasSelection() const { return anchor_ != caret_; }
    bool CaretAtLineEnd() const { return caretAtLineEnd_; }
    QByteArray SelectedText() const { return Mid(SelStart(), SelEnd() - SelStart()); }

    void SetSelection(qint64 anchor, qint64 caret, bool caretAtLineEnd = false);
    void SelectAll() { SetSelection(0, Size()); }
    // Selects the run of word bytes (or of blanks) at pos.
    void SelectWordAt(qint64 pos);
    // Moves the caret; with extend the anchor stays. Page moves go pageLines.
    void MoveCaret(Move move, bool extend, qint64 pageLines = 1);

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
    // Starts a re-wrap of the whole text and does its first step.
    void Rewrap();
    // Lays out one slice of the re-wrap: rewrapSlice bytes at most.
    void Slice();
    // Lays out from st to the end of the text, appending the lines to the
    // index (which must end right before st.lineStart); the last run, which
    // ends at st, becomes complete.
    void FinishTail(WrapState st);
    bool IsComplete(std::size_t run) const { return complete_ && run + 1 == runs_.size(); }
    // Index line that starts at pos (a line start, or the end of the text).
    qint64 LineStartingAt(qint64 pos) const;
    // The run that holds focus_, after starting one there when there is none.
    std::size_t FocusRun();
    // Lays out from the end of run i with the current layout for at most
    // `budget` bytes, putting the lines it closes in place of the index's lines
    // from there on. It stops early where a line start falls on one of a later
    // run's (the two join), and completes the run at the end of the text.
    // Returns the bytes it laid out (at least 1, so that steps end).
    qint64 Extend(std::size_t i, qint64 budget);
    // Replaces `n` index lines from `first`, keeping the count of lines before
    // a complete run's end up to date.
    void ReplaceLines(qint64 first, qint64 n, const std::vector<std::uint32_t>& lengths);
    void AppendBytes(const char* bytes, qint64 n);
    void EditBytes(qint64 from, qint64 to, const char* bytes, qint64 n);
    // After an edit of the bytes before `to` (now before editEnd) while no
    // re-wrap runs: re-wraps from index line `first` until a line start
    // meets an old one after the edit, or to the end of the text, with one
    // change of the index, as long as that takes at most one step's bytes.
    // Returns false, having changed nothing, when it would take more.
    bool RewrapAfterEdit(qint64 first, qint64 to, qint64 delta, qint64 editEnd);
    qint64 Snap(qint64 pos) const;
    // A position between the CR and the LF of a pair as the one before the CR.
    qint64 BeforeSplitPair(qint64 pos) const;
    qint64 PrevPos(qint64 pos) const;
    qint64 NextPos(qint64 pos) const;
    bool IsBreakAt(qint64 pos) const;
    void Changed() const {
        if (changed_) {
            changed_();
        }
    }

    Limits limits_;
    TextStore text_;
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

    qint64 anchor_ = 0;
    qint64 caret_ = 0;
    bool caretAtLineEnd_ = false;
    int goalX_ = 0;
    bool goalValid_ = false;

    std::function<void()> changed_;
    std::unique_ptr<platform::Disposal> disposal_;  // made at the first Clear
};
