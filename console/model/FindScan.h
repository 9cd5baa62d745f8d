#pragma once

#include <QtGlobal>
#include <functional>
#include <vector>

#include "console/model/FindPattern.h"
#include "console/model/TextSnapshot.h"

enum class FindDirection { Down, Up };

// One find thread's reading of a snapshot of the console's text: the
// matches of a pattern whose first byte lies in a range, block by block.
//
// A match starting in block k lies inside it, or runs over its seam into
// the blocks after it. Inside: a compressed block whose summary rules the
// needle out is passed over unread; the others are scanned whole (a
// compressed one decompressed into the scan's own buffer). Over the seam:
// the few bytes around it (the needle's length on either side) are gathered
// from the blocks' summaries, which keep each compressed block's first and
// last bytes, and checked directly, so a seam costs no decompression for
// needles of up to blocksummary::kEdge bytes. The bytes just outside a
// match, which whole words look at, come the same way.
//
// The scan holds a copy of the snapshot (its blocks shared, its
// decompressor and buffer its own) and the seam's few bytes: a block and a
// little more of memory.
class FindScan {
public:
    FindScan(const TextSnapshot& text, const FindPattern& pattern);

    // Asked between blocks: true ends the scan with nothing found.
    using Stop = std::function<bool()>;

    // Of the matches that start in [from, to), the first (Down) or the last
    // (Up); -1 when there is none or the scan was stopped.
    qint64 First(qint64 from, qint64 to, FindDirection direction, const Stop& stop);

    struct Counted {
        qint64 matches = 0;
        qint64 before = 0;  // of them, those that start before the mark
    };
    // The matches that start in [from, to); nothing when stopped.
    Counted Count(qint64 from, qint64 to, qint64 mark, const Stop& stop);

    // Blocks scanned whole, and compressed blocks passed over by their
    // summary (benchmark figures).
    qint64 BlocksRead() const { return read_; }
    qint64 BlocksPassed() const { return passed_; }

private:
    // Calls on(start) for each match that starts in block k and in [from,
    // to), in order, while on returns true. False when on ended it.
    template <class On>
    bool InBlock(std::size_t k, qint64 from, qint64 to, On&& on);
    // A byte just outside block k's bytes as they are being scanned: the
    // last of block k - 1 or the first of block k + 1, or -1 at the ends of
    // the text. It never decompresses (the summaries' edges hold it).
    int Neighbour(std::size_t k, bool after) const;
    // The bytes [from, to) into seam_, decompressing a block only when the
    // edges do not hold the part needed.
    void Gather(qint64 from, qint64 to);

    TextSnapshot text_;
    const FindPattern& pattern_;
    std::vector<char> seam_;
    qint64 read_ = 0;
    qint64 passed_ = 0;
};
