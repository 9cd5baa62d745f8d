#include "app/console/TextStore.h"

#include <algorithm>
#include <cstring>
#include <iterator>

TextStore::TextStore(qsizetype blockBytes) : cap_(std::max<qsizetype>(blockBytes, 4)) {}

TextStore::Block TextStore::NewBlock() const {
    Block b;
    b.data.reset(new char[static_cast<std::size_t>(cap_)]);
    return b;
}

void TextStore::Reserve(std::size_t blocks) {
    // Geometric growth: an exact reserve per new block would reallocate the
    // list every time and strew the heap with its old copies.
    if (blocks > blocks_.capacity()) {
        blocks_.reserve(std::max(blocks, 2 * blocks_.capacity()));
    }
}

unsigned char TextStore::At(qint64 pos) const {
    // The end of the text is where appends look: no search for it.
    const Block& last = blocks_.back();
    if (pos >= size_ - last.size) {
        return static_cast<unsigned char>(last.data[pos - (size_ - last.size)]);
    }
    const std::size_t i = Find(pos);
    return static_cast<unsigned char>(blocks_[i].data[pos - StartOf(i)]);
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

void TextStore::Append(const char* bytes, qint64 n) {
    if (n <= 0) {
        return;
    }
    // Everything that can fail is allocated before the text changes.
    const qint64 room = blocks_.empty() ? 0 : cap_ - blocks_.back().size;
    const qint64 rest = n - std::min(room, n);
    const std::size_t freshCount = static_cast<std::size_t>((rest + cap_ - 1) / cap_);
    std::vector<Block> fresh;
    fresh.reserve(freshCount);
    for (std::size_t k = 0; k < freshCount; ++k) {
        fresh.push_back(NewBlock());
    }
    Reserve(blocks_.size() + freshCount);

    qint64 done = std::min(room, n);
    if (done > 0) {
        Block& last = blocks_.back();
        std::memcpy(last.data.get() + last.size, bytes, static_cast<std::size_t>(done));
        last.size += done;
    }
    for (Block& b : fresh) {
        const qint64 k = std::min<qint64>(cap_, n - done);
        std::memcpy(b.data.get(), bytes + done, static_cast<std::size_t>(k));
        b.size = k;
        done += k;
        blocks_.push_back(std::move(b));
    }
    size_ += n;
}

void TextStore::Replace(qint64 from, qint64 to, const char* bytes, qint64 n) {
    from = std::clamp<qint64>(from, 0, size_);
    to = std::clamp<qint64>(to, from, size_);
    Erase(from, to);
    Insert(from, bytes, n);
}

void TextStore::Insert(qint64 pos, const char* bytes, qint64 n) {
    if (n <= 0) {
        return;
    }
    if (blocks_.empty() || pos >= size_) {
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
        Block upper = NewBlock();
        const qsizetype half = blocks_[i].size / 2;
        upper.size = blocks_[i].size - half;
        std::memcpy(upper.data.get(), blocks_[i].data.get() + half,
                    static_cast<std::size_t>(upper.size));
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(upper));
        blocks_[i].size = half;
        Invalidate(i + 1);
        if (off > half) {
            ++i;
            off -= half;
        }
    }
    if (n <= cap_ - blocks_[i].size) {
        Block& b = blocks_[i];
        std::memmove(b.data.get() + off + n, b.data.get() + off,
                     static_cast<std::size_t>(b.size - off));
        std::memcpy(b.data.get() + off, bytes, static_cast<std::size_t>(n));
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
    std::vector<Block> fresh;
    const std::size_t freshCount = static_cast<std::size_t>((rest + cap_ - 1) / cap_);
    fresh.reserve(freshCount + 1);
    for (std::size_t k = 0; k < freshCount; ++k) {
        fresh.push_back(NewBlock());
    }
    if (tailSize > 0) {
        fresh.push_back(NewBlock());
    }
    Reserve(blocks_.size() + fresh.size());

    if (tailSize > 0) {
        Block& tail = fresh.back();
        std::memcpy(tail.data.get(), blocks_[i].data.get() + off,
                    static_cast<std::size_t>(tailSize));
        tail.size = tailSize;
    }
    std::memcpy(blocks_[i].data.get() + off, bytes, static_cast<std::size_t>(first));
    blocks_[i].size = off + first;
    qint64 done = first;
    for (std::size_t k = 0; k < freshCount; ++k) {
        const qint64 c = std::min<qint64>(cap_, n - done);
        std::memcpy(fresh[k].data.get(), bytes + done, static_cast<std::size_t>(c));
        fresh[k].size = c;
        done += c;
    }
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                   std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    size_ += n;
    Invalidate(i + 1);
    MergeAround(i + fresh.size());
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
        Block& b = blocks_[i];
        const qint64 a = from - si;
        const qint64 e = to - si;
        std::memmove(b.data.get() + a, b.data.get() + e, static_cast<std::size_t>(b.size - e));
        b.size -= to - from;
    } else {
        blocks_[i].size = from - si;
        Block& bj = blocks_[j];
        const qint64 cut = to - sj;
        std::memmove(bj.data.get(), bj.data.get() + cut, static_cast<std::size_t>(bj.size - cut));
        bj.size -= cut;
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      blocks_.begin() + static_cast<std::ptrdiff_t>(j));
        if (blocks_[i + 1].size == 0) {
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
    }
    size_ -= to - from;
    Invalidate(i);
    if (blocks_[i].size == 0) {
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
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
        Block& a = blocks_[left];
        Block& b = blocks_[left + 1];
        std::memcpy(a.data.get() + a.size, b.data.get(), static_cast<std::size_t>(b.size));
        a.size += b.size;
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(left) + 1);
        Invalidate(left + 1);
    };
    if (k + 1 < blocks_.size() && blocks_[k].size + blocks_[k + 1].size <= cap_) {
        mergeInto(k);
    } else if (k > 0 && blocks_[k - 1].size + blocks_[k].size <= cap_) {
        mergeInto(k - 1);
    }
}

void TextStore::Clear() {
    std::vector<Block>().swap(blocks_);
    std::vector<qint64>().swap(starts_);
    validStarts_ = 0;
    size_ = 0;
}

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
    const Block& last = blocks_.back();
    if (pos >= size_ - last.size) {
        const qint64 off = pos - (size_ - last.size);
        return QByteArrayView(last.data.get() + off, last.size - off);
    }
    const std::size_t i = Find(pos);
    const qint64 off = pos - starts_[i];
    return QByteArrayView(blocks_[i].data.get() + off, blocks_[i].size - off);
}

std::vector<QByteArrayView> TextStore::Pieces() const {
    std::vector<QByteArrayView> pieces;
    pieces.reserve(blocks_.size());
    for (const Block& b : blocks_) {
        pieces.emplace_back(b.data.get(), b.size);
    }
    return pieces;
}
