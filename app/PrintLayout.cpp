#include "app/PrintLayout.h"

#include <algorithm>

namespace {
// The header and the empty line after it take the first two line places.
constexpr qint64 kFirstLine = 2;
}  // namespace

PrintLayout::PrintLayout(int lineHeight, int gap, int pageHeight)
    : pitch_(std::max(1, lineHeight + gap)) {
    // Line place n (from kFirstLine) fits when pitch * n + lineHeight <= pageHeight.
    const qint64 room = qint64(pageHeight) - lineHeight;
    const qint64 lastFitting = room < 0 ? -1 : room / pitch_;
    perPage_ = std::max<qint64>(1, lastFitting - kFirstLine + 1);
}

PrintLayout::Place PrintLayout::PlaceOf(qint64 line) const {
    const qint64 n = kFirstLine + line % perPage_;
    return {line / perPage_, int(n * pitch_)};
}

qint64 PrintLayout::PageCount(qint64 lineCount) const {
    return lineCount <= 0 ? 1 : (lineCount - 1) / perPage_ + 1;
}
