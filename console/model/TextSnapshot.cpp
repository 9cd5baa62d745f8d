/*
 * Reads a fixed list of blocks as one continuous text. Find turns a position into a block, Bytes
 * yields that block raw or decompressed into buffer_, and SpanAt, on which At, Copy and Mid rest,
 * cuts the view. Copies share the block list but not the buffer, so a view into a compressed block
 * lasts only until another such block is read.
 */
#include "console/model/TextSnapshot.h"

#include <algorithm>
#include <cstring>
#include <iterator>

TextSnapshot::TextSnapshot() : TextSnapshot({}, 0) {}

TextSnapshot::TextSnapshot(std::vector<Block> blocks, qsizetype blockBytes) {
    auto shared = std::make_shared<Shared>();
    shared->starts.reserve(blocks.size());
    for (const Block& b : blocks) {
        // Taken before the size is added: blocks of 100, 100 and 40 bytes start at 0, 100 and 200.
        shared->starts.push_back(shared->size);
        shared->size += b.size;
    }
    shared->blocks = std::move(blocks);
    shared->blockBytes = blockBytes;
    shared_ = std::move(shared);
}

TextSnapshot::~TextSnapshot() = default;

// Leaves the reading state at its defaults, so the copy makes its own decompressor and buffer when
// needed.
TextSnapshot::TextSnapshot(const TextSnapshot& other) : shared_(other.shared_) {}

TextSnapshot& TextSnapshot::operator=(const TextSnapshot& other) {
    if (this != &other) {
        shared_ = other.shared_;
        // The buffer holds a block of the former text, which the same index must not match.
        loaded_ = std::size_t(-1);
    }
    return *this;
}

// A moved-from snapshot has no shared_, so even Size() must wait until it is assigned again.
TextSnapshot::TextSnapshot(TextSnapshot&& other) noexcept = default;
TextSnapshot& TextSnapshot::operator=(TextSnapshot&& other) noexcept = default;

std::size_t TextSnapshot::Find(qint64 pos) const {
    const std::vector<qint64>& starts = shared_->starts;
    const auto it = std::upper_bound(starts.begin(), starts.end(), pos);
    return std::size_t(std::distance(starts.begin(), it)) - 1;
}

const char* TextSnapshot::Bytes(std::size_t i) const {
    const Block& b = shared_->blocks[i];
    if (b.raw) {
        return b.raw.get();
    }
    if (loaded_ != i) {
        if (!unpacker_) {
            unpacker_ = std::make_unique<blockcodec::Decompressor>();
            buffer_.reset(new char[std::size_t(shared_->blockBytes)]);
        }
        // No block counts as loaded while the buffer is being overwritten.
        loaded_ = std::size_t(-1);
        const qsizetype n =
            unpacker_->Decompress(b.packed.get(), b.packedSize, buffer_.get(), shared_->blockBytes);
        if (n != b.size) {
            qFatal("console text: a compressed block does not decompress");
        }
        loaded_ = i;
    }
    return buffer_.get();
}

QByteArrayView TextSnapshot::SpanAt(qint64 pos) const {
    if (pos < 0 || pos >= Size()) {
        return {};
    }
    const std::size_t i = Find(pos);
    const qint64 off = pos - shared_->starts[i];
    return QByteArrayView(Bytes(i) + off, shared_->blocks[i].size - off);
}

unsigned char TextSnapshot::At(qint64 pos) const {
    return static_cast<unsigned char>(SpanAt(pos).front());
}

void TextSnapshot::Copy(qint64 pos, qint64 n, char* out) const {
    // The range must lie within the text: past the end spans are empty and n would never shrink.
    while (n > 0) {
        const QByteArrayView span = SpanAt(pos);
        const qint64 k = std::min<qint64>(n, span.size());
        std::memcpy(out, span.data(), std::size_t(k));
        out += k;
        pos += k;
        n -= k;
    }
}

QByteArray TextSnapshot::Mid(qint64 pos, qint64 n) const {
    pos = std::clamp<qint64>(pos, 0, Size());
    // Clamped after pos, so the upper bound cannot be negative.
    n = std::clamp<qint64>(n, 0, Size() - pos);
    QByteArray out(qsizetype(n), Qt::Uninitialized);
    Copy(pos, n, out.data());
    return out;
}

platform::PieceVisitor TextSnapshot::Pieces() const {
    // A compressed piece is overwritten by the next one, so write must finish with it before
    // returning.
    return [this](const platform::PieceWriter& write) {
        for (std::size_t i = 0; i < shared_->blocks.size(); ++i) {
            if (!write(QByteArrayView(Bytes(i), shared_->blocks[i].size))) {
                return false;
            }
        }
        return true;
    };
}
