/*
 * Keeps the bytes, the display lines and the reader's selection in step. A change goes to the text
 * first, then to the layout or the selection that depends on it, and the change handler runs last,
 * so it sees them all up to date. Calls that find nothing to do return without running it.
 */
#include "console/model/ConsoleText.h"

#include <algorithm>
#include <utility>

ConsoleText::ConsoleText() : ConsoleText(Limits{}) {}

ConsoleText::ConsoleText(const Limits& limits)
    : limits_(limits),
      text_(limits.blockBytes, limits.hotBlocks),
      layout_(LayoutLimits(limits)),
      selection_(limits.wordScan) {}

ConsoleLayout::Limits ConsoleText::LayoutLimits(const Limits& limits) {
    ConsoleLayout::Limits l;
    l.leafLines = limits.leafLines;
    l.maxLine = limits.maxLine;
    l.rewrapSlice = limits.rewrapSlice;
    l.stepTime = limits.stepTime;
    return l;
}

void ConsoleText::SetAdvances(const AdvanceTable& table) {
    layout_.SetAdvances(text_, table);
    // The kept column is in pixels of the old advances and would point to another character now.
    selection_.LayoutChanged();
    Changed();
}

void ConsoleText::SetWrapWidth(int pixels) {
    if (layout_.SetWrapWidth(text_, pixels)) {
        selection_.LayoutChanged();
        Changed();
    }
}

void ConsoleText::RewrapStep() {
    if (!layout_.Rewrapping()) {
        return;
    }
    layout_.RewrapStep(text_);
    Changed();
}

void ConsoleText::FinishRewrap() {
    if (!layout_.Rewrapping()) {
        return;
    }
    layout_.FinishRewrap(text_);
    Changed();
}

void ConsoleText::Append(const char* bytes, std::size_t n) {
    if (n == 0) {
        return;
    }
    // The layout needs the size from before the append to know where the new bytes begin.
    const qint64 oldSize = text_.Size();
    text_.Append(bytes, static_cast<qint64>(n));
    layout_.Appended(text_, oldSize);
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
    // Text and lines leave together in one object, so both are freed by the disposal. The new
    // store gets the same limits as the old.
    disposal_->Discard(Old{std::exchange(text_, TextStore(limits_.blockBytes, limits_.hotBlocks)),
                           layout_.Cleared()});
    // The old offsets would lie past the end of the empty text.
    selection_.Reset();
    Changed();
}

void ConsoleText::WaitCleared() {
    if (disposal_) {
        disposal_->WaitIdle();
    }
}

QByteArray ConsoleText::Mid(qint64 pos, qint64 n) const {
    pos = std::clamp<qint64>(pos, 0, text_.Size());
    // The count is limited by what is left after the clamped pos: with 10 bytes, pos 8 and n 5
    // give 2 bytes, and a negative n gives none.
    n = std::clamp<qint64>(n, 0, text_.Size() - pos);
    QByteArray out(static_cast<qsizetype>(n), Qt::Uninitialized);
    text_.Copy(pos, n, out.data());
    return out;
}

QByteArray ConsoleText::Line(qint64 index) const {
    return displayline::Read(*this, layout_.Lines(), index, kLineReadMax);
}

ConsoleSnapshot ConsoleText::Snapshot() {
    // The advances are copied into the WrapLayout, so a later font change here does not reach the
    // snapshot. Lines taken during a re-wrap are passed as not settled.
    return ConsoleSnapshot(text_.Snapshot(), layout_.Share(),
                           WrapLayout{layout_.Advances(), layout_.WrapWidth(), limits_.maxLine},
                           !Rewrapping());
}

void ConsoleText::SetSelection(qint64 anchor, qint64 caret, bool caretAtLineEnd) {
    selection_.Set(text_, anchor, caret, caretAtLineEnd);
    Changed();
}

void ConsoleText::SelectWordAt(qint64 pos) {
    selection_.SelectWordAt(text_, pos);
    Changed();
}

void ConsoleText::MoveCaret(Move move, bool extend, qint64 pageLines) {
    selection_.MoveCaret(text_, layout_, move, extend, pageLines);
    Changed();
}
