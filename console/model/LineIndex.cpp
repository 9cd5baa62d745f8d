/*
 * Keeps the lengths of consecutive lines in leaves and answers both ways, from line number to byte
 * offset and back. Edits come in through Replace, which overwrites in place, works at the end, or
 * erases and inserts, merging or splitting leaves afterwards. A leaf changed in place first goes
 * through Own; then the counts in its LeafRef and the totals count_ and bytes_ follow, and valid_
 * drops where later leaves move. Searches begin with FixPrefix, which repairs the prefix arrays
 * from that point. No leaf stays empty between calls, which Cursor::Next relies on.
 */
#include "console/model/LineIndex.h"

#include <algorithm>
#include <iterator>
#include <numeric>

namespace {
// The 64-bit starting value makes the whole sum 64-bit; a plain 0 would add up in int and lose the
// high bits.
qint64 Sum(const std::uint32_t* first, const std::uint32_t* last) {
    return std::accumulate(first, last, qint64{0});
}
}  // namespace

// At least 2, so that half a leaf, the piece size SplitIfLarge divides by, is never zero.
LineIndex::LineIndex(std::size_t leafLines) : leafCap_(std::max<std::size_t>(leafLines, 2)) {}

std::shared_ptr<const LineIndex> LineIndex::Share() {
    // Completed before it is copied, so lookups in the copy leave FixPrefix at once and write none
    // of its mutable members.
    FixPrefix();
    auto copy = std::make_shared<LineIndex>(leafCap_);
    // Marked before the list is copied, so both sides carry the flag and either one copies a leaf
    // before changing it.
    for (LeafRef& ref : leaves_) {
        ref.shared = true;
    }
    copy->leaves_ = leaves_;
    copy->lineStart_ = lineStart_;
    copy->byteStart_ = byteStart_;
    copy->valid_ = valid_;
    copy->count_ = count_;
    copy->bytes_ = bytes_;
    return copy;
}

LineIndex::LeafRef LineIndex::NewLeaf(std::size_t reserve) {
    LeafRef ref;
    ref.leaf = std::make_shared<Leaf>();
    ref.leaf->lengths.reserve(reserve);
    return ref;
}

LineIndex::Leaf& LineIndex::Own(std::size_t j) {
    LeafRef& ref = leaves_[j];
    if (ref.shared) {
        auto copy = std::make_shared<Leaf>();
        // Reserved before assigning, so that a leaf copied for an append has room to grow.
        copy->lengths.reserve(std::max(leafCap_, ref.lines));
        copy->lengths = ref.leaf->lengths;
        ref.leaf = std::move(copy);
        ref.shared = false;
    }
    return *ref.leaf;
}

void LineIndex::Clear() {
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<LeafRef>().swap(leaves_);
    std::vector<qint64>().swap(lineStart_);
    std::vector<qint64>().swap(byteStart_);
    valid_ = 0;
    count_ = 0;
    bytes_ = 0;
}

void LineIndex::PushBack(std::uint32_t length) {
    if (leaves_.empty() || leaves_.back().lines >= leafCap_) {
        leaves_.push_back(NewLeaf(leafCap_));
        Reshape(leaves_.size() - 1);
    }
    Own(leaves_.size() - 1).lengths.push_back(length);
    LeafRef& last = leaves_.back();
    // The prefix stays right without a Touch: a leaf's start depends only on the leaves before it.
    ++last.lines;
    last.bytes += length;
    ++count_;
    bytes_ += length;
}

void LineIndex::FixPrefix() const {
    if (valid_ >= leaves_.size() && lineStart_.size() == leaves_.size()) {
        return;
    }
    lineStart_.resize(leaves_.size());
    byteStart_.resize(leaves_.size());
    for (std::size_t j = valid_; j < leaves_.size(); ++j) {
        if (j == 0) {
            lineStart_[j] = 0;
            byteStart_[j] = 0;
        } else {
            lineStart_[j] = lineStart_[j - 1] + qint64(leaves_[j - 1].lines);
            byteStart_[j] = byteStart_[j - 1] + leaves_[j - 1].bytes;
        }
    }
    valid_ = leaves_.size();
}

std::size_t LineIndex::LeafOf(qint64 line, std::size_t* offset) const {
    FixPrefix();
    const auto it = std::upper_bound(lineStart_.begin(), lineStart_.end(), line);
    const std::size_t j = std::size_t(std::distance(lineStart_.begin(), it)) - 1;
    *offset = std::size_t(line - lineStart_[j]);
    return j;
}

std::uint32_t LineIndex::Length(qint64 line) const {
    std::size_t off = 0;
    const std::size_t j = LeafOf(line, &off);
    return LeafAt(j).lengths[off];
}

qint64 LineIndex::Start(qint64 line) const {
    // Covers the empty index too, where LeafOf would have no leaf to find.
    if (line >= count_) {
        return bytes_;
    }
    std::size_t off = 0;
    const std::size_t j = LeafOf(line, &off);
    const std::uint32_t* l = LeafAt(j).lengths.data();
    return byteStart_[j] + Sum(l, l + off);
}

qint64 LineIndex::LineAt(qint64 pos, qint64* start) const {
    FixPrefix();
    const auto it = std::upper_bound(byteStart_.begin(), byteStart_.end(), pos);
    const std::size_t j = std::size_t(std::distance(byteStart_.begin(), it)) - 1;
    qint64 s = byteStart_[j];
    const std::vector<std::uint32_t>& l = LeafAt(j).lengths;
    std::size_t k = 0;
    while (k + 1 < l.size() && s + l[k] <= pos) {
        s += l[k];
        ++k;
    }
    *start = s;
    return lineStart_[j] + qint64(k);
}

void LineIndex::Truncate(qint64 count) {
    if (count >= count_) {
        return;
    }
    if (count <= 0) {
        Clear();
        return;
    }
    const std::size_t lastLeaf = leaves_.size() - 1;
    // Strictly greater, so at least one line stays in the last leaf; a cut exactly at its start is
    // left to the search below, which drops the leaf.
    if (count > count_ - qint64(leaves_[lastLeaf].lines)) {
        // Within the last leaf, where appends work: no search.
        Leaf& last = Own(lastLeaf);
        // Of 2058 lines with 10 in the last leaf, truncating to 2050 removes 8 and keeps 2.
        const std::size_t keep = last.lengths.size() - std::size_t(count_ - count);
        const qint64 cut =
            Sum(last.lengths.data() + keep, last.lengths.data() + last.lengths.size());
        last.lengths.resize(keep);
        leaves_[lastLeaf].lines = keep;
        leaves_[lastLeaf].bytes -= cut;
        bytes_ -= cut;
        count_ = count;
        return;
    }
    std::size_t off = 0;
    const std::size_t j = LeafOf(count, &off);
    qint64 removedBytes = 0;
    if (off > 0) {
        Leaf& leaf = Own(j);
        const qint64 cut =
            Sum(leaf.lengths.data() + off, leaf.lengths.data() + leaf.lengths.size());
        leaf.lengths.resize(off);
        leaves_[j].lines = off;
        leaves_[j].bytes -= cut;
        removedBytes = cut;
    } else {
        removedBytes = leaves_[j].bytes;
    }
    // Added up from the LeafRefs before the resize below discards them.
    for (std::size_t k = j + 1; k < leaves_.size(); ++k) {
        removedBytes += leaves_[k].bytes;
    }
    leaves_.resize(off == 0 ? j : j + 1);
    // The leaves that remain keep their starts, even the shortened one, so only entries past the
    // new end are given up.
    Reshape(leaves_.size());
    count_ = count;
    bytes_ -= removedBytes;
}

void LineIndex::Replace(qint64 first, qint64 n, const std::uint32_t* lengths, std::size_t m) {
    if (n == qint64(m)) {
        // Same number of lines: overwrite in place.
        Cursor c = At(first);
        for (std::size_t k = 0; k < m; ++k) {
            std::uint32_t& slot = Own(c.leaf_).lengths[c.offset_];
            // Widened before subtracting, since the difference may be negative: 10 replaced by 4
            // gives -6, which would wrap in 32 bits.
            const qint64 diff = qint64(lengths[k]) - qint64(slot);
            leaves_[c.leaf_].bytes += diff;
            bytes_ += diff;
            slot = lengths[k];
            Touch(c.leaf_);
            c.Next();
        }
        return;
    }
    if (first + n == count_) {
        Truncate(first);
        for (std::size_t k = 0; k < m; ++k) {
            PushBack(lengths[k]);
        }
        return;
    }
    // Lines remain after the range, so the insertion point is still inside the index. Insert
    // searches again because Erase may have dropped or merged leaves.
    Erase(first, n);
    Insert(first, lengths, m);
}

void LineIndex::Erase(qint64 first, qint64 n) {
    if (n <= 0) {
        return;
    }
    std::size_t off = 0;
    const std::size_t j = LeafOf(first, &off);
    std::size_t k = j;
    qint64 left = n;
    // Trim leaves from j on; leaves emptied on the way are dropped in one go.
    std::size_t dropFrom = leaves_.size();
    std::size_t dropTo = leaves_.size();
    while (left > 0) {
        const std::size_t size = leaves_[k].lines;
        const std::size_t take = std::size_t(std::min<qint64>(left, qint64(size - off)));
        if (take == size) {
            // The whole leaf goes: nothing of it needs to be its own.
            bytes_ -= leaves_[k].bytes;
        } else {
            Leaf& leaf = Own(k);
            const auto b = leaf.lengths.begin() + std::ptrdiff_t(off);
            const qint64 removed = Sum(&*b, &*b + take);
            leaf.lengths.erase(b, b + std::ptrdiff_t(take));
            leaves_[k].lines -= take;
            leaves_[k].bytes -= removed;
            bytes_ -= removed;
        }
        count_ -= qint64(take);
        left -= qint64(take);
        if (take == size) {
            if (dropFrom == leaves_.size()) {
                dropFrom = k;
            }
            dropTo = k + 1;
        }
        ++k;
        off = 0;
    }
    if (dropFrom < dropTo) {
        leaves_.erase(leaves_.begin() + std::ptrdiff_t(dropFrom),
                      leaves_.begin() + std::ptrdiff_t(dropTo));
    }
    Reshape(j);
    // When the range reached the end and took leaf j whole, there is no leaf j any more.
    if (j < leaves_.size()) {
        MergeIfSmall(j);
    }
}

void LineIndex::Insert(qint64 at, const std::uint32_t* lengths, std::size_t m) {
    if (m == 0) {
        return;
    }
    if (at >= count_) {
        for (std::size_t k = 0; k < m; ++k) {
            PushBack(lengths[k]);
        }
        return;
    }
    std::size_t off = 0;
    const std::size_t j = LeafOf(at, &off);
    Leaf& leaf = Own(j);
    leaf.lengths.insert(leaf.lengths.begin() + std::ptrdiff_t(off), lengths, lengths + m);
    const qint64 added = Sum(lengths, lengths + m);
    leaves_[j].lines += m;
    leaves_[j].bytes += added;
    bytes_ += added;
    count_ += qint64(m);
    // Leaf j keeps its start; only the leaves after it move.
    Touch(j);
    SplitIfLarge(j);
}

void LineIndex::SplitIfLarge(std::size_t j) {
    const std::size_t size = leaves_[j].lines;
    if (size <= leafCap_) {
        return;
    }
    // Pieces of half a leaf; the last one takes the remainder.
    const std::size_t piece = leafCap_ / 2;
    // At a capacity of 1024, 1500 lines make two pieces, 512 and 988. The last is always shorter
    // than two pieces, so it fits a leaf, and there are at least two pieces.
    const std::size_t pieces = size / piece;
    std::vector<LeafRef> parts;
    parts.reserve(pieces);
    const std::vector<std::uint32_t>& all = LeafAt(j).lengths;
    for (std::size_t p = 0; p < pieces; ++p) {
        const std::size_t a = p * piece;
        const std::size_t e = p + 1 == pieces ? size : a + piece;
        LeafRef part = NewLeaf(std::max(leafCap_ / 2 + 1, e - a));
        part.leaf->lengths.assign(all.begin() + std::ptrdiff_t(a), all.begin() + std::ptrdiff_t(e));
        part.lines = e - a;
        part.bytes = Sum(all.data() + a, all.data() + e);
        parts.push_back(std::move(part));
    }
    // Lets go of the old leaf that `all` refers to, so it must come after the copying loop.
    leaves_[j] = std::move(parts[0]);
    leaves_.insert(leaves_.begin() + std::ptrdiff_t(j) + 1,
                   std::make_move_iterator(parts.begin() + 1),
                   std::make_move_iterator(parts.end()));
    Reshape(j + 1);
}

void LineIndex::MergeIfSmall(std::size_t j) {
    // A quarter of 1024 is 256. For capacities below 4 the limit is 0 and nothing is merged.
    if (leaves_[j].lines >= leafCap_ / 4) {
        return;
    }
    auto mergeInto = [this](std::size_t left) {
        Leaf& a = Own(left);
        // Only read, so a shared right-hand leaf needs no copy of its own before it is erased from
        // the list.
        const Leaf& b = LeafAt(left + 1);
        a.lengths.insert(a.lengths.end(), b.lengths.begin(), b.lengths.end());
        leaves_[left].lines += leaves_[left + 1].lines;
        leaves_[left].bytes += leaves_[left + 1].bytes;
        leaves_.erase(leaves_.begin() + std::ptrdiff_t(left) + 1);
        Reshape(left + 1);
        Touch(left);
    };
    // Merging only when the sum fits a leaf means that no split has to follow.
    if (j + 1 < leaves_.size() && leaves_[j].lines + leaves_[j + 1].lines <= leafCap_) {
        mergeInto(j);
    } else if (j > 0 && leaves_[j - 1].lines + leaves_[j].lines <= leafCap_) {
        mergeInto(j - 1);
    }
}

LineIndex::Cursor LineIndex::At(qint64 line) const {
    Cursor c;
    c.index_ = this;
    if (line >= count_) {
        // One past the last leaf is what AtEnd tests for.
        c.leaf_ = leaves_.size();
        return c;
    }
    c.leaf_ = LeafOf(line, &c.offset_);
    return c;
}

void LineIndex::Cursor::Next() {
    // Must not be called at the end, since it reads the current leaf's count.
    if (++offset_ >= index_->leaves_[leaf_].lines) {
        ++leaf_;
        offset_ = 0;
    }
}
