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

template <class Emit>
bool Wrap(const TextStore& text, const WrapParams& p, WrapState& st, qint64 limit, Emit&& onLine) {
    using namespace wordwrap_detail;
    const std::array<int, 256>& adv = p.table->advance;
    const int tab = std::max(1, p.table->tabStop);
    const int width = std::max(1, p.width);
    const qint64 size = text.Size();
    const qint64 maxLine = std::max<qint64>(p.maxLine, 1);

    qint64 lineStart = st.lineStart;
    int x = st.x;
    qint64 cand = st.cand;
    int xCand = st.xCand;
    bool afterBlank = st.afterBlank;
    qint64 pos = st.pos;

    // Closes the open line at `end`; the caller sets up the new line.
    auto close = [&](qint64 end) -> bool {
        const bool more = onLine(static_cast<std::uint32_t>(end - lineStart));
        lineStart = end;
        return more;
    };
    auto save = [&] {
        st.lineStart = lineStart;
        st.pos = pos;
        st.x = x;
        st.cand = cand;
        st.xCand = xCand;
        st.afterBlank = afterBlank;
    };

    while (pos < limit) {
        const QByteArrayView span = text.SpanAt(pos);
        const unsigned char* const base = reinterpret_cast<const unsigned char*>(span.data()) - pos;
        const qint64 spanEnd = std::min(limit, pos + span.size());
        qint64 stop = std::min(spanEnd, lineStart + maxLine);
        while (pos < spanEnd) {
            if (pos >= stop) {
                // The line reached the longest length a display line may have.
                cand = -1;
                x = 0;
                afterBlank = false;
                if (!close(pos)) {
                    save();
                    return false;
                }
                stop = std::min(spanEnd, lineStart + maxLine);
                continue;
            }
            const unsigned char b = base[pos];
            const unsigned char kind = kKinds[b];
            if (kind == kSpace || kind == kTab) {
                // Blanks hang: they never cause a break; past the edge only
                // "beyond the edge" matters, so x is held there.
                x = kind == kTab ? (x / tab + 1) * tab : x + adv[b];
                x = std::min(x, width + 1);
                afterBlank = true;
                ++pos;
                continue;
            }
            if (kind == kCr && pos + 1 < size &&
                (pos + 1 < spanEnd ? base[pos + 1] : text.At(pos + 1)) == '\n') {
                pos += 2;
                x = 0;
                cand = -1;
                afterBlank = false;
                if (!close(pos)) {
                    save();
                    return false;
                }
                if (pos > spanEnd) {
                    break;  // the pair crossed into the next block
                }
                stop = std::min(spanEnd, lineStart + maxLine);
                continue;
            }
            // Any other byte, a lone CR included, is shown by its own picture.
            if (afterBlank) {
                afterBlank = false;
                if (pos > lineStart) {
                    cand = pos;
                    xCand = x;
                }
            }
            const int w = adv[b];
            if (x + w > width && pos > lineStart) {
                bool more = true;
                if (cand > lineStart) {
                    // Break after the last blank run; the word so far moves down.
                    more = close(cand);
                    x -= xCand;
                    cand = -1;
                    if (more && x + w > width && pos > lineStart) {
                        more = close(pos);
                        x = 0;
                    }
                } else {
                    more = close(pos);
                    x = 0;
                    cand = -1;
                }
                if (!more) {
                    // Resume at the new line's start: relay its bytes from there.
                    pos = lineStart;
                    x = 0;
                    cand = -1;
                    afterBlank = false;
                    save();
                    return false;
                }
                stop = std::min(spanEnd, lineStart + maxLine);
            }
            x += w;
            ++pos;
        }
    }
    save();
    return true;
}
