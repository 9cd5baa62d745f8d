// Inline part of WordWrap.h: the scanning loop.
#pragma once

#include <algorithm>

namespace wordwrap_detail {

enum Kind : unsigned char { kOrdinary, kSpace, kTab, kCr };

constexpr std::array<unsigned char, 256> MakeKinds() {
    std::array<unsigned char, 256> k{};
    k[' '] = kSpace;
    k['\t'] = kTab;
    k['\r'] = kCr;
    return k;
}
inline constexpr std::array<unsigned char, 256> kKinds = MakeKinds();

}  // namespace wordwrap_detail

template <class Text, class OnLine>
bool Wrap(const Text& text, const WrapParams& p, WrapState& st, qint64 limit, OnLine&& onLine) {
    using namespace wordwrap_detail;
    const std::array<int, 256>& adv = p.table->advance;
    const int tab = std::max(1, p.table->tabStop);
    const int width = std::max(1, p.width);
    const qint64 size = text.Size();
    const qint64 maxLine = std::max<qint64>(p.maxLine, 1);

    qint64 lineStart = st.lineStart;
    qint64 pos = st.pos;
    int x = st.x;
    qint64 cand = st.cand;
    int xCand = st.xCand;

    auto save = [&] {
        st.lineStart = lineStart;
        st.pos = pos;
        st.x = x;
        st.cand = cand;
        st.xCand = xCand;
    };
    // Ends the open line at `end` and opens the next one there. When onLine
    // asks to stop, the state is left at the new line's start.
    auto close = [&](qint64 end) -> bool {
        const bool more = onLine(static_cast<std::uint32_t>(end - lineStart));
        lineStart = end;
        if (!more) {
            pos = end;
            x = 0;
            cand = -1;
            save();
        }
        return more;
    };

    while (pos < limit) {
        const QByteArrayView span = text.SpanAt(pos);
        const unsigned char* const base = reinterpret_cast<const unsigned char*>(span.data()) - pos;
        const qint64 spanEnd = std::min(limit, pos + span.size());
        while (pos < spanEnd) {
            const qint64 stop = std::min(spanEnd, lineStart + maxLine);
            bool pair = false;
            int w = 0;
            // The common bytes: no break and nothing to decide.
            while (pos < stop) {
                const unsigned char b = base[pos];
                const unsigned char kind = kKinds[b];
                if (kind == kSpace || kind == kTab) {
                    // Blanks hang: they never cause a break; past the edge only
                    // "beyond the edge" matters, so x is held there. The byte
                    // after a blank is a break chance.
                    x = kind == kTab ? (x / tab + 1) * tab : x + adv[b];
                    x = std::min(x, width + 1);
                    ++pos;
                    cand = pos;
                    xCand = x;
                    continue;
                }
                if (kind == kCr && pos + 1 < size &&
                    (pos + 1 < spanEnd ? base[pos + 1] : text.At(pos + 1)) == '\n') {
                    pair = true;
                    break;
                }
                // Any other byte, a lone CR included, is shown by its picture.
                w = adv[b];
                if (x + w > width && pos > lineStart) {
                    break;
                }
                x += w;
                ++pos;
            }
            if (pair) {
                pos += 2;
                x = 0;
                cand = -1;
                if (!close(pos)) {
                    return false;
                }
                if (pos > spanEnd) {
                    break;  // the pair crossed into the next block
                }
                continue;
            }
            if (pos >= spanEnd) {
                break;
            }
            if (pos >= lineStart + maxLine) {
                // The line reached the longest length a display line may have.
                x = 0;
                cand = -1;
                if (!close(pos)) {
                    return false;
                }
                continue;
            }
            // The byte at pos, w wide, does not fit.
            if (cand > lineStart) {
                // Break after the last blank run; the word so far moves down.
                if (!close(cand)) {
                    return false;
                }
                x -= xCand;
                cand = -1;
                if (x + w > width && pos > lineStart) {
                    if (!close(pos)) {
                        return false;
                    }
                    x = 0;
                }
            } else {
                if (!close(pos)) {
                    return false;
                }
                x = 0;
                cand = -1;
            }
            x += w;
            ++pos;
        }
    }
    save();
    return true;
}
