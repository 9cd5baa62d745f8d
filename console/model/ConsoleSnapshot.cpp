/*
 * Holds a fixed view of the text with its display lines, and can wrap that text again when the
 * lines are not yet the layout's. Settle builds a new index aside, slice by slice, and puts it in
 * place only when complete.
 */
#include "console/model/ConsoleSnapshot.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// Bytes laid out between two looks at the stop request.
constexpr qint64 kSettleSlice = 4 * 1024 * 1024;

}  // namespace

ConsoleSnapshot::ConsoleSnapshot() : lines_(std::make_shared<const LineIndex>()) {}

ConsoleSnapshot::ConsoleSnapshot(TextSnapshot text, std::shared_ptr<const LineIndex> lines,
                                 WrapLayout layout, bool settled)
    : text_(std::move(text)),
      lines_(std::move(lines)),
      layout_(std::move(layout)),
      settled_(settled) {}

QByteArray ConsoleSnapshot::Line(qint64 index) const {
    return displayline::Read(text_, *lines_, index, kLineReadMax);
}

bool ConsoleSnapshot::Settle(const std::function<bool()>& stop) {
    if (settled_) {
        return true;
    }
    WrapParams params;
    params.table = &layout_.table;
    params.width = layout_.width;
    params.maxLine = layout_.maxLine;
    LineIndex lines;
    auto push = [&lines](std::uint32_t length) {
        lines.PushBack(length);
        return true;
    };
    const qint64 size = text_.Size();
    // The state carries over from slice to slice, so a line may span two of them.
    WrapState st = WrapState::At(0);
    while (st.pos < size) {
        if (stop && stop()) {
            return false;
        }
        Wrap(text_, params, st, std::min(size, st.pos + kSettleSlice), push);
    }
    // The last line has no end to report yet. With 100 bytes and lineStart at 80, a length of 20
    // is added; after a final break nothing is.
    if (size > st.lineStart) {
        lines.PushBack(static_cast<std::uint32_t>(size - st.lineStart));
    }
    lines_ = lines.Share();
    settled_ = true;
    return true;
}
