#pragma once

#include <QtGlobal>
#include <algorithm>

#include "console/model/ConsoleLayout.h"
#include "console/model/TextStore.h"

// The reader's place in the console: the caret and the selection, as an
// anchor and a caret, byte offsets into the text. They belong to the reader
// alone: the mouse, the keys and assistive technology move them, and
// arriving text, which always goes to the end, never does (a selection that
// ends at the end of the text stays as it is; what comes after it is not
// selected).
//
// A position set between the CR and the LF of a pair moves on past the LF.
// Only arriving text can leave the caret or the anchor there: it stood at
// the end after a CR, and an LF came. Such a caret is shown at the end of its
// line (the layout's LineOf and XOf), and keys move it from there. At a soft
// line end (a wrap without a break) the caret can belong to the end of the
// upper line instead of the start of the lower one (CaretAtLineEnd()), as
// after End.
//
// Every move reads a bounded part of the text: a word move, or the word a
// double-click selects, looks at most `wordScan` bytes away from where it
// starts (64 KiB in the console). A word longer than that ends there, as
// editors do with very long lines: the next move goes on from there.
// Vertical moves, Home and End go by the display lines.
class ConsoleSelection {
public:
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

    explicit ConsoleSelection(qint64 wordScan) : wordScan_(std::max<qint64>(1, wordScan)) {}

    qint64 Caret() const { return caret_; }
    qint64 Anchor() const { return anchor_; }
    qint64 SelStart() const { return std::min(anchor_, caret_); }
    qint64 SelEnd() const { return std::max(anchor_, caret_); }
    bool HasSelection() const { return anchor_ != caret_; }
    bool CaretAtLineEnd() const { return caretAtLineEnd_; }

    void Set(const TextStore& text, qint64 anchor, qint64 caret, bool caretAtLineEnd = false);
    // Selects the run of word bytes (or of blanks) at pos, wordScan bytes at
    // most each way.
    void SelectWordAt(const TextStore& text, qint64 pos);
    // Moves the caret; with extend the anchor stays. Page moves go pageLines.
    void MoveCaret(const TextStore& text, const ConsoleLayout& layout, Move move, bool extend,
                   qint64 pageLines);
    // The text has been emptied.
    void Reset();
    // The display lines have changed: a vertical move takes its column anew.
    void LayoutChanged() { goalValid_ = false; }

private:
    qint64 wordScan_;
    qint64 anchor_ = 0;
    qint64 caret_ = 0;
    bool caretAtLineEnd_ = false;
    // The column vertical moves keep, while they follow one another.
    int goalX_ = 0;
    bool goalValid_ = false;
};
