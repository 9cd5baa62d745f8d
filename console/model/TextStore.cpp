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

void TextStore::FixStarts() const {
    // A start once known never moves: only the last block grows, and no
    // start depends on its size until a block follows it.
    for (std::size_t i = starts_.size(); i < blocks_.size(); ++i) {
        starts_.push_back(i == 0 ? 0 : starts_[i - 1] + blocks_[i - 1].size);
    }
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

void TextStore::AppendBlocks(TextBlocks&& fresh) {
    const std::size_t n = fresh.size();
    if (n == 0) {
        return;
    }
    Reserve(blocks_.size() + n);
    blocks_.insert(blocks_.end(), std::make_move_iterator(fresh.begin()),
                   std::make_move_iterator(fresh.end()));
    cache_.Appended(blocks_, n);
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
    AppendBlocks(std::move(fresh));
    Pack();
}

void TextStore::Clear() {
    cache_.Clear();
    TextBlocks().swap(blocks_);
    std::vector<qint64>().swap(starts_);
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
    qint64 start = 0;
    const QByteArrayView block = BlockAt(pos, &start);
    return block.sliced(pos - start);
}

QByteArrayView TextStore::BlockAt(qint64 pos, qint64* start) const {
    // The end of the text is where appends and the view look: no search.
    const TextBlock& last = blocks_.back();
    if (pos >= size_ - last.size) {
        *start = size_ - last.size;
        return QByteArrayView(last.raw.get(), last.size);
    }
    const std::size_t i = Find(pos);
    *start = starts_[i];
    return QByteArrayView(Raw(i), blocks_[i].size);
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
