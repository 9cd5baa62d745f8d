/*
 * Finds where a pattern matches in a text snapshot, block by block, for a range of possible
 * starts. First and Count clip the range and walk its blocks. InBlock splits each block's starts
 * into those whose needle stays inside and those that run on, and hands the matches to a callback
 * whose result decides whether to go on. Gather and Neighbour fetch the bytes beyond a block. The
 * seam buffer and the snapshot's decompression buffer are reused between calls, so a scan serves
 * one thread at a time.
 */
#include "console/model/FindScan.h"

#include <algorithm>
#include <cstring>

FindScan::FindScan(const TextSnapshot& text, const FindPattern& pattern)
    : text_(text), pattern_(pattern) {
    // InBlock asks Gather for at most 2 * Size() bytes, so this one allocation lasts: a needle of
    // 4 at a block that ends at 200 needs [196, 204).
    seam_.reserve(std::size_t(2 * pattern.Size() + 2));
}

int FindScan::Neighbour(std::size_t k, bool after) const {
    if (after ? k + 1 >= text_.BlockCount() : k == 0) {
        return -1;
    }
    const TextSnapshot::Block& b = text_.BlockAt(after ? k + 1 : k - 1);
    if (b.raw) {
        return std::uint8_t(after ? b.raw[0] : b.raw[b.size - 1]);
    }
    // InBlock's scan asks for this byte while it still reads block k, perhaps from the
    // decompression buffer, so no other block may be unpacked here.
    const unsigned char* s = blocksummary::Of(b.packed.get(), b.packedSize);
    return std::uint8_t(after ? blocksummary::Head(s, b.size).front()
                              : blocksummary::Tail(s, b.size).back());
}

void FindScan::Gather(qint64 from, qint64 to) {
    seam_.resize(std::size_t(to - from));
    char* out = seam_.data();
    for (std::size_t j = text_.BlockOf(from); from < to; ++j) {
        const TextSnapshot::Block& b = text_.BlockAt(j);
        const qint64 start = text_.BlockStart(j);
        const qint64 o1 = from - start;
        const qint64 o2 = std::min(to, start + b.size) - start;
        const qint64 n = o2 - o1;
        if (b.raw) {
            std::memcpy(out, b.raw.get() + o1, std::size_t(n));
        } else {
            const unsigned char* s = blocksummary::Of(b.packed.get(), b.packedSize);
            const QByteArrayView head = blocksummary::Head(s, b.size);
            const QByteArrayView tail = blocksummary::Tail(s, b.size);
            const qint64 tailAt = b.size - tail.size();
            // Sources are tried from the cheapest on: the head alone, the tail alone, both where
            // they meet, and the whole block last.
            if (o2 <= head.size()) {
                std::memcpy(out, head.data() + o1, std::size_t(n));
            } else if (o1 >= tailAt) {
                std::memcpy(out, tail.data() + (o1 - tailAt), std::size_t(n));
            } else if (head.size() >= tailAt) {
                // A small block: its edges hold all of it.
                for (qint64 o = o1; o < o2; ++o) {
                    // In a block of 10 bytes with edges of 6, tailAt is 4, so offset 7 is tail[3].
                    out[o - o1] = o < head.size() ? head[o] : tail[o - tailAt];
                }
            } else {
                std::memcpy(out, text_.BlockBytes(j).data() + o1, std::size_t(n));
                ++read_;
            }
        }
        out += n;
        from += n;
    }
}

template <class On>
bool FindScan::InBlock(std::size_t k, qint64 from, qint64 to, On&& on) {
    const qsizetype size = pattern_.Size();
    const TextSnapshot::Block& block = text_.BlockAt(k);
    const qint64 start = text_.BlockStart(k);
    const qint64 end = start + block.size;
    const qint64 a = std::max(from, start);
    // A start past Size() - size leaves the needle no room before the text ends: a needle of 4 in
    // 10 bytes can start at 0 to 6.
    const qint64 b = std::min({to, end, text_.Size() - size + 1});
    if (a >= b) {
        return true;
    }
    // Inside the block.
    const qint64 insideEnd = std::min(b, end - size + 1);
    // For a block [100, 200) and a needle of 4, starts 100 to 196 are inside and 197 to 199 are
    // left to the seam. A block shorter than the needle has no inside starts.
    if (a < insideEnd) {
        if (!block.raw &&
            !pattern_.Probe().MayHold(blocksummary::Of(block.packed.get(), block.packedSize))) {
            ++passed_;
        } else {
            if (!block.raw) {
                ++read_;
            }
            const QByteArrayView bytes = text_.BlockBytes(k);
            if (!pattern_.Matches(
                    bytes.data(), bytes.size(), a - start, insideEnd - start,
                    [this, k](bool after) { return Neighbour(k, after); },
                    [&](qsizetype s) { return on(start + s); })) {
                return false;
            }
        }
    }
    // Over the seam: the starts from which the needle runs past the block's
    // end, with the byte before the first and the one after the last.
    const qint64 seamFrom = std::max(a, end - size + 1);
    if (seamFrom < b) {
        // The extra byte on either side is what whole words look at. It is absent only where the
        // text itself begins or ends, so the outside callback below can simply answer -1.
        const qint64 g0 = seamFrom > 0 ? seamFrom - 1 : 0;
        const qint64 g1 = std::min(text_.Size(), b + size);
        Gather(g0, g1);
        return pattern_.Matches(
            seam_.data(), qsizetype(seam_.size()), seamFrom - g0, b - g0, [](bool) { return -1; },
            [&](qsizetype s) { return on(g0 + s); });
    }
    return true;
}

qint64 FindScan::First(qint64 from, qint64 to, FindDirection direction, const Stop& stop) {
    from = std::max<qint64>(from, 0);
    to = std::min(to, text_.Size());
    // An empty range has no last start to pass to BlockOf below.
    if (from >= to || pattern_.Size() == 0) {
        return -1;
    }
    const std::size_t first = text_.BlockOf(from);
    const std::size_t last = text_.BlockOf(to - 1);
    qint64 found = -1;
    if (direction == FindDirection::Down) {
        for (std::size_t k = first; k <= last && found < 0; ++k) {
            if (stop && stop()) {
                return -1;
            }
            InBlock(k, from, to, [&](qint64 s) {
                found = s;
                return false;
            });
        }
    } else {
        // k is unsigned, so it is lowered in the test: with first at 0 the loop ends before its
        // body could see a wrapped value.
        for (std::size_t k = last + 1; k-- > first && found < 0;) {
            if (stop && stop()) {
                return -1;
            }
            // The block is scanned forwards to its end and each match replaces the one before, so
            // the last one remains.
            InBlock(k, from, to, [&](qint64 s) {
                found = s;
                return true;
            });
        }
    }
    return found;
}

FindScan::Counted FindScan::Count(qint64 from, qint64 to, qint64 mark, const Stop& stop) {
    from = std::max<qint64>(from, 0);
    to = std::min(to, text_.Size());
    Counted c;
    if (from >= to || pattern_.Size() == 0) {
        return c;
    }
    const std::size_t last = text_.BlockOf(to - 1);
    for (std::size_t k = text_.BlockOf(from); k <= last; ++k) {
        if (stop && stop()) {
            // A partial sum would look like a full count, so it is dropped.
            return {};
        }
        InBlock(k, from, to, [&](qint64 s) {
            ++c.matches;
            c.before += s < mark ? 1 : 0;
            return true;
        });
    }
    return c;
}
