#pragma once

// The console, file by file (console/model/ and console/view/).
//
// The model, konsola_console_model (Qt Core and zstd, no widgets):
//   ConsoleText.h    the text model: the bytes, their display lines and the
//                    reader's caret and selection, together; arriving bytes
//                    go to the end
//   ConsoleSnapshot.h  the bytes and the display lines as they were at one
//                    moment, for reading on other threads
//   Finder.h         the search over a snapshot on threads of its own: its
//                    ranges, its answer, ending it (FindTesting.h: its seam)
//   FindScan.h       one find thread's reading of a snapshot, block by block
//   FindPattern.h    what is looked for, and where it matches in a buffer
//   ConsoleSelection.h  the caret and the selection, and their moves
//   ConsoleLayout.h  the display lines: the wrap of appended text and the
//                    re-wrap in steps after a new font or width
//   ByteReader.h     reading the text byte by byte a block at a time
//   WordWrap.h/.inl  the greedy wrap over an advance table, resumable
//   TextStore.h      the bytes in blocks of 64 KiB: appends, reading a span
//                    or piece by piece, snapshots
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
//   Console.h            the widget `Memo1`: drawing, scrolling and following
//                        the end, mouse and keys, copying, the coalesced
//                        refresh; it announces its changes to assistive
//                        technology
//   ConsoleFind.h        the search from the console: the finder's answers
//                        back on the UI thread, the match as the selection,
//                        the count, the marks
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

#include "console/model/ConsoleLayout.h"
#include "console/model/ConsoleSelection.h"
#include "console/model/ConsoleSnapshot.h"
#include "console/model/LineIndex.h"
#include "console/model/TextStore.h"
#include "console/model/WordWrap.h"
#include "platform/system/Disposal.h"

// The console's text model, without widgets: a log that a person reads while
// it grows.
//
// Text: the exact bytes handed to Append, 8-bit, never translated or dropped
// (TextStore). They always go to the end, wherever the reader's caret and
// selection are. Only the pair CR LF breaks a line, also when its two bytes
// came in two appends.
//
// Display lines: the text wrapped at WrapWidth() pixels (ConsoleLayout),
// brought up to date by every append; a new font or width re-wraps the text
// in bounded steps (RewrapStep), around the byte the view keeps at its top
// (Focus()).
//
// The reader's caret and selection: ConsoleSelection. Appends never move
// them.
class ConsoleText {
public:
    struct Limits {
        qsizetype blockBytes = TextStore::kDefaultBlockBytes;
        std::size_t leafLines = 1024;
        qint64 maxLine = 0x7fffffff;  // longest display line, in bytes
        std::size_t hotBlocks = TextStore::kDefaultHotBlocks;
        // Bytes laid out by one slice of a re-wrap.
        qint64 rewrapSlice = 256 * 1024;
        // A step of a re-wrap lays out slices until this much time has
        // passed (at least one slice; zero: exactly one).
        std::chrono::microseconds stepTime{4000};
        // Bytes a word move or a word selection looks at, at most, each way.
        qint64 wordScan = 64 * 1024;
    };
    static constexpr qint64 kLineReadMax = ConsoleSnapshot::kLineReadMax;

    using Move = ConsoleSelection::Move;

    // Until SetAdvances is called every byte is 1 pixel wide and the wrap
    // width is practically unlimited.
    ConsoleText();
    explicit ConsoleText(const Limits& limits);

    // Called after every change of the text, the layout or the selection.
    void SetChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

    // Layout. Both start a re-wrap of the whole text around Focus() and lay
    // out its first slice at once.
    void SetAdvances(const AdvanceTable& table);
    const AdvanceTable& Advances() const { return layout_.Advances(); }
    void SetWrapWidth(int pixels);
    int WrapWidth() const { return layout_.WrapWidth(); }

    // The byte the view keeps at its top. A re-wrap starts around it, and
    // when it moves during one, the lines around it are wrapped next.
    void SetFocus(qint64 pos) { layout_.SetFocus(text_, pos); }
    qint64 Focus() const { return layout_.Focus(); }
    // Whether lines of an earlier layout are still to be wrapped again; until
    // then the line count is an estimate.
    bool Rewrapping() const { return layout_.Rewrapping(); }
    // One step of the re-wrap, bounded in time (Limits::stepTime).
    void RewrapStep();
    // Steps until the re-wrap is done.
    void FinishRewrap();

    // Puts the bytes at the end of the text. The caret and the selection
    // stay where they are.
    void Append(const char* bytes, std::size_t n);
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
    // The bytes alone as they are now, as Snapshot() has them but without
    // the display lines (the search reads only bytes): a pass over the
    // block list.
    TextSnapshot BytesSnapshot() { return text_.Snapshot(); }

    // Display lines, without a trailing empty one (ConsoleLayout).
    qint64 LineCount() const { return layout_.Count(); }
    // A display line without its break, at most kLineReadMax bytes of it.
    QByteArray Line(qint64 index) const;
    qint64 LineStart(qint64 index) const { return layout_.LineStart(index); }
    qint64 LineTextEnd(qint64 index) const { return layout_.LineTextEnd(text_, index); }
    bool LineEndsWithBreak(qint64 index) const { return layout_.LineEndsWithBreak(text_, index); }
    qint64 CaretLineCount() const { return layout_.CaretLineCount(text_); }
    qint64 LineOf(qint64 pos, bool atLineEnd = false) const {
        return layout_.LineOf(text_, pos, atLineEnd);
    }
    // Reads display line lengths in order (for painting); invalid after a change.
    LineIndex::Cursor LineCursor(qint64 index) const { return layout_.Lines().At(index); }
    int XOf(qint64 line, qint64 pos) const { return layout_.XOf(text_, line, pos); }
    qint64 PositionAt(qint64 line, int x, bool* atLineEnd = nullptr) const {
        return layout_.PositionAt(text_, line, x, atLineEnd);
    }

    // The caret and the selection (ConsoleSelection).
    qint64 Caret() const { return selection_.Caret(); }
    qint64 Anchor() const { return selection_.Anchor(); }
    qint64 SelStart() const { return selection_.SelStart(); }
    qint64 SelEnd() const { return selection_.SelEnd(); }
    bool HasSelection() const { return selection_.HasSelection(); }
    bool CaretAtLineEnd() const { return selection_.CaretAtLineEnd(); }
    QByteArray SelectedText() const { return Mid(SelStart(), SelEnd() - SelStart()); }

    void SetSelection(qint64 anchor, qint64 caret, bool caretAtLineEnd = false);
    void SelectAll() { SetSelection(0, Size()); }
    // Selects the run of word bytes (or of blanks) at pos.
    void SelectWordAt(qint64 pos);
    // Moves the caret; with extend the anchor stays. Page moves go pageLines.
    void MoveCaret(Move move, bool extend, qint64 pageLines = 1);

private:
    static ConsoleLayout::Limits LayoutLimits(const Limits& limits);
    void Changed() const {
        if (changed_) {
            changed_();
        }
    }

    Limits limits_;
    TextStore text_;
    ConsoleLayout layout_;
    ConsoleSelection selection_;

    std::function<void()> changed_;
    std::unique_ptr<platform::Disposal> disposal_;  // made at the first Clear
};
