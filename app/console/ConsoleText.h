#pragma once

// The console, file by file (app/console/).
//
// The model, konsola_console_model (Qt Core and zstd, no widgets):
//   ConsoleText.h    the text model: the bytes, the display lines, the caret
//                    and the selection, kept up to date on every change
//   WordWrap.h/.inl  the greedy wrap over an advance table, resumable
//   LineIndex.h      the display lines as a list of lengths, in leaves
//   TextStore.h      the bytes in blocks of 64 KiB: appends, insertions,
//                    removals, reading a span or piece by piece
//   BlockCache.h     which blocks are held raw (the hot blocks), and the
//                    compressing of the others: the worker's slots, reading
//                    ahead, the UI thread's time budget
//   BlockWorker.h    the thread that compresses and decompresses copies of
//                    blocks
//   BlockCodec.h     zstd at level 1 for one block
//
// The view, konsola_console (Qt Widgets, on top of the model):
//   ConsoleAccessible.h  the accessible interface, read from the view
//   Console.h            the widget `Memo1`: drawing, scrolling, mouse and
//                        keys, copying, the coalesced refresh; it announces
//                        its changes to assistive technology
//   ConsoleGlyphs.h      the console font resolved into a glyph and an
//                        advance per byte value; the byte-to-character rule
//                        and the tab rule the printout shares
//
// A file includes only files listed below it (a file of the view also those
// of the model), so no two of them include each other.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/console/LineIndex.h"
#include "app/console/TextStore.h"
#include "app/console/WordWrap.h"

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
    };
    static constexpr qint64 kLineReadMax = 4096;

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

    // Layout. Both re-wrap the whole text when they change it.
    void SetAdvances(const AdvanceTable& table);
    const AdvanceTable& Advances() const { return table_; }
    void SetWrapWidth(int pixels);
    int WrapWidth() const { return width_; }

    // Puts the bytes in place of the selection, or at the caret when nothing
    // is selected; the caret ends up right after them.
    void ReplaceSel(const char* bytes, std::size_t n);
    void Clear();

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
    WrapParams Params() const;
    void Rewrap();
    // Lays out from st to the end of the text, appending the lines to the
    // index (which must end right before st.lineStart) and saving the state
    // for the next append.
    void FinishTail(WrapState st);
    void AppendBytes(const char* bytes, qint64 n);
    void EditBytes(qint64 from, qint64 to, const char* bytes, qint64 n);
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

    // Wrap state at the end of the text (before a final CR) and the number of
    // display lines that end before its line.
    WrapState resume_;
    qint64 resumeLines_ = 0;
    std::vector<std::uint32_t> scratch_;

    qint64 anchor_ = 0;
    qint64 caret_ = 0;
    bool caretAtLineEnd_ = false;
    int goalX_ = 0;
    bool goalValid_ = false;

    std::function<void()> changed_;
};
