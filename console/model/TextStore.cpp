#include "console/model/TextStore.h"

#include <algorithm>
#include <cstring>
#include <iterator>

TextStore::TextStore(qsizetype blockBytes, std::size_t hotBlocks)
    : cap_(std::max<qsizetype>(blockBytes, 4)), cache_(cap_, hotBlocks) {}

TextStore::~TextStore() = default;

void TextStore::Reserve(std::size_t blocks) {
    // Geometric growth: an exact reserve per new block would reallocate the
    // list every time and strew the heap with its old copies.
    if (blocks > blocks_.capacity()) {
        blocks_.reserve(std::max(blocks, 2 * blocks_.capacity()));
    }
}

unsigned char TextStore::At(qint64 pos) const {
    // The end of the text is where appends look: no search for it.
    const TextBlock& last = blocks_.back();
    if (pos >= size_ - last.size) {
        return static_cast<unsigned char>(last.raw[pos - (size_ - last.size)]);
    }
    const std::size_t i = Find(pos);
    return static_cast<unsigned char>(Raw(i)[pos - StartOf(i)]);
}

void TextStore::Invalidate(std::size_t fromBlock) {
    validStarts_ = std::min(validStarts_, fromBlock);
}

void TextStore::FixStarts() const {
    if (validStarts_ == blocks_.size() && starts_.size() == blocks_.size()) {
        return;
    }
    starts_.resize(blocks_.size());
    for (std::size_t i = validStarts_; i < blocks_.size(); ++i) {
        starts_[i] = i == 0 ? 0 : starts_[i - 1] + blocks_[i - 1].size;
    }
    validStarts_ = blocks_.size();
}

qint64 TextStore::StartOf(std::size_t block) const {
    FixStarts();
    return starts_[block];
}

std::size_t TextStore::Find(qint64 pos) const {
    FixStarts();
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    return static_cast<std::size_t>(std::distance(starts_.begin(), it)) - 1;
}

void TextStore::InsertBlocks(std::size_t at, TextBlocks&& fresh) {
    const std::size_t n = fresh.size();
    if (n == 0) {
        return;
    }
    Reserve(blocks_.size() + n);
    blocks_.insert(blocks_.begin() + std::ptrdiff_t(at), std::make_move_iterator(fresh.begin()),
                   std::make_move_iterator(fresh.end()));
    Invalidate(at);
    cache_.Inserted(blocks_, at, n);
}

void TextStore::EraseBlocks(std::size_t from, std::size_t to) {
    if (from >= to) {
        return;
    }
    cache_.Removing(blocks_, from, to);
    blocks_.erase(blocks_.begin() + std::ptrdiff_t(from), blocks_.begin() + std::ptrdiff_t(to));
    Invalidate(from);
}

// --- Compression ------------------------------------------------------------

void TextStore::Pack() {
    cache_.Pack(blocks_);
}

bool TextStore::Packing() const {
    return cache_.Packing();
}

void TextStore::PackAll() {
    cache_.PackAll(blocks_);
}

std::size_t TextStore::PackedCount() const {
    return std::size_t(std::count_if(blocks_.begin(), blocks_.end(),
                                     [](const TextBlock& b) { return !b.raw && b.packed; }));
}

// --- Changes ----------------------------------------------------------------

void TextStore::Append(const char* bytes, qint64 n) {
    if (n <= 0) {
        return;
    }
    const qint64 room = blocks_.empty() ? 0 : cap_ - blocks_.back().size;
    if (n <= room) {
        // Only the room past the end is written: a snapshot sharing the
        // block reads no further than the end it saw, so it needs no copy.
        TextBlock& last = blocks_.back();
        std::memcpy(last.raw.get() + last.size, bytes, std::size_t(n));
        last.size += n;
        size_ += n;
        return;
    }
    // Everything that can fail is allocated before the text changes.
    const qint64 rest = n - room;
    const std::size_t freshCount = static_cast<std::size_t>((rest + cap_ - 1) / cap_);
    TextBlocks fresh(freshCount);
    for (TextBlock& b : fresh) {
        b.raw = cache_.TakeBuffer();
    }
    Reserve(blocks_.size() + freshCount);

    qint64 done = room;
    if (done > 0) {
        TextBlock& last = blocks_.back();
        std::memcpy(last.raw.get() + last.size, bytes, static_cast<std::size_t>(done));
        last.size += done;
    }
    for (TextBlock& b : fresh) {
        const qint64 k = std::min<qint64>(cap_, n - done);
        std::memcpy(b.raw.get(), bytes + done, static_cast<std::size_t>(k));
        b.size = k;
        done += k;
    }
    size_ += n;
    InsertBlocks(blocks_.size(), std::move(fresh));
    Pack();
}

void TextStore::Replace(qint64 from, qint64 to, const char* bytes, qint64 n) {
    from = std::clamp<qint64>(from, 0, size_);
    to = std::clamp<qint64>(to, from, size_);
    Erase(from, to);
    Insert(from, bytes, n);
    cache_.OpenLast(blocks_);
    Pack();
}

void TextStore::Insert(qint64 pos, const char* bytes, qint64 n) {
    if (n <= 0) {
        return;
    }
    if (blocks_.empty() || pos >= size_) {
        cache_.OpenLast(blocks_);
        Append(bytes, n);
        return;
    }
    std::size_t i = Find(pos);
    qint64 off = pos - StartOf(i);
    // At a block boundary the free room at the end of the block before is the
    // cheapest place: nothing has to move.
    if (off == 0 && i > 0 && cap_ - blocks_[i - 1].size >= n) {
        --i;
        off = blocks_[i].size;
    }
    if (n > cap_ - blocks_[i].size && n <= cap_ / 2) {
        // Split the full block in halves; either half then has room for n.
        TextBlocks upper(1);
        upper[0].raw = cache_.TakeBuffer();
        const char* whole = Writable(i);
        const qsizetype half = blocks_[i].size / 2;
        upper[0].size = blocks_[i].size - half;
        std::memcpy(upper[0].raw.get(), whole + half, static_cast<std::size_t>(upper[0].size));
        blocks_[i].size = half;
        InsertBlocks(i + 1, std::move(upper));
        if (off > half) {
            ++i;
            off -= half;
        }
    }
    if (n <= cap_ - blocks_[i].size) {
        char* data = Writable(i);
        TextBlock& b = blocks_[i];
        std::memmove(data + off + n, data + off, static_cast<std::size_t>(b.size - off));
        std::memcpy(data + off, bytes, static_cast<std::size_t>(n));
        b.size += n;
        size_ += n;
        Invalidate(i + 1);
        return;
    }
    // A large insertion: cut the block at pos, fill its free room, put the
    // rest in fresh blocks and the cut-off tail after them.
    const qint64 tailSize = blocks_[i].size - off;
    const qint64 room = cap_ - off;
    const qint64 first = std::min(room, n);
    const qint64 rest = n - first;
    const std::size_t freshCount = static_cast<std::size_t>((rest + cap_ - 1) / cap_);
    TextBlocks fresh(freshCount + (tailSize > 0 ? 1 : 0));
    for (TextBlock& b : fresh) {
        b.raw = cache_.TakeBuffer();
    }
    char* data = Writable(i);
    if (tailSize > 0) {
        TextBlock& tail = fresh.back();
        std::memcpy(tail.raw.get(), data + off, static_cast<std::size_t>(tailSize));
        tail.size = tailSize;
    }
    std::memcpy(data + off, bytes, static_cast<std::size_t>(first));
    blocks_[i].size = off + first;
    qint64 done = first;
    for (std::size_t k = 0; k < freshCount; ++k) {
        const qint64 c = std::min<qint64>(cap_, n - done);
        std::memcpy(fresh[k].raw.get(), bytes + done, static_cast<std::size_t>(c));
        fresh[k].size = c;
        done += c;
    }
    const std::size_t added = fresh.size();
    size_ += n;
    InsertBlocks(i + 1, std::move(fresh));  // block starts from i + 1 on are redone
    MergeAround(i + added);
}

void TextStore::Erase(qint64 from, qint64 to) {
    if (from >= to) {
        return;
    }
    const std::size_t i = Find(from);
    const std::size_t j = Find(to - 1);
    const qint64 si = StartOf(i);
    const qint64 sj = StartOf(j);
    if (i == j) {
        char* data = Writable(i);
        TextBlock& b = blocks_[i];
        const qint64 a = from - si;
        const qint64 e = to - si;
        std::memmove(data + a, data + e, static_cast<std::size_t>(b.size - e));
        b.size -= to - from;
    } else {
        Writable(i);
        blocks_[i].size = from - si;
        char* dj = Writable(j);
        TextBlock& bj = blocks_[j];
        const qint64 cut = to - sj;
        std::memmove(dj, dj + cut, static_cast<std::size_t>(bj.size - cut));
        bj.size -= cut;
        EraseBlocks(i + 1, j);
        if (blocks_[i + 1].size == 0) {
            EraseBlocks(i + 1, i + 2);
        }
    }
    size_ -= to - from;
    Invalidate(i);
    if (blocks_[i].size == 0) {
        EraseBlocks(i, i + 1);
        if (i > 0) {
            MergeAround(i - 1);
        }
        if (i < blocks_.size()) {
            MergeAround(i);
        }
        return;
    }
    MergeAround(i);
}

void TextStore::MergeAround(std::size_t k) {
    // A block below a quarter of the capacity joins a neighbour it fits with.
    if (k >= blocks_.size() || blocks_[k].size >= cap_ / 4) {
        return;
    }
    auto mergeInto = [this](std::size_t left) {
        const char* right = Raw(left + 1);
        char* data = Writable(left);
        TextBlock& a = blocks_[left];
        const TextBlock& b = blocks_[left + 1];
        std::memcpy(data + a.size, right, static_cast<std::size_t>(b.size));
        a.size += b.size;
        EraseBlocks(left + 1, left + 2);
    };
    if (k + 1 < blocks_.size() && blocks_[k].size + blocks_[k + 1].size <= cap_) {
        mergeInto(k);
    } else if (k > 0 && blocks_[k - 1].size + blocks_[k].size <= cap_) {
        mergeInto(k - 1);
    }
}

void TextStore::Clear() {
    cache_.Clear();
    TextBlocks().swap(blocks_);
    std::vector<qint64>().swap(starts_);
    validStarts_ = 0;
    size_ = 0;
}

// --- Reading ----------------------------------------------------------------

void TextStore::Copy(qint64 pos, qint64 n, char* out) const {
    while (n > 0) {
        const QByteArrayView span = SpanAt(pos);
        const qint64 k = std::min<qint64>(n, span.size());
        std::memcpy(out, span.data(), static_cast<std::size_t>(k));
        out += k;
        pos += k;
        n -= k;
    }
}

QByteArrayView TextStore::SpanAt(qint64 pos) const {
    if (pos < 0 || pos >= size_) {
        return {};
    }
    const TextBlock& last = blocks_.back();
    if (pos >= size_ - last.size) {
        const qint64 off = pos - (size_ - last.size);
        return QByteArrayView(last.raw.get() + off, last.size - off);
    }
    const std::size_t i = Find(pos);
    const qint64 off = pos - starts_[i];
    return QByteArrayView(Raw(i) + off, blocks_[i].size - off);
}

TextStore::PieceVisitor TextStore::Pieces() const {
    return [this](const PieceWriter& write) {
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            if (!write(QByteArrayView(Raw(i), blocks_[i].size))) {
                return false;
            }
        }
        return true;
    };
}

TextSnapshot TextStore::Snapshot() {
    std::vector<TextSnapshot::Block> held;
    held.reserve(blocks_.size());
    for (TextBlock& b : blocks_) {
        if (b.raw) {
            b.lent = b.raw.get();
            held.push_back({b.raw, nullptr, b.size, 0});
        } else {
            held.push_back({nullptr, b.packed, b.size, b.packedSize});
        }
    }
    return TextSnapshot(std::move(held), cap_);
}
