#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <cstddef>
#include <memory>
#include <vector>

#include "console/model/BlockCodec.h"
#include "platform/system/AtomicFile.h"

// The console's bytes as they were at one moment (TextStore::Snapshot), for
// reading on any thread while the console goes on changing.
//
// Taking one copies no text: it holds the store's blocks as they are (their
// raw bytes where the store has them, else their compressed bytes), which
// never change up to the size it saw: the store's text only grows at its
// end. Reading decompresses with
// a decompressor and a block buffer of the snapshot's own, never through the
// store's cache, so it needs nothing of the thread that owns the console.
//
// The blocks are shared by every copy of a snapshot; the reading state (the
// block decompressed last) is each copy's own. So one object is read by one
// thread at a time, and copies can be read on several threads at once.
class TextSnapshot {
public:
    // A block as the snapshot holds it: its raw bytes, or else its bytes
    // compressed (BlockCodec, packedSize of them) followed by their summary
    // (BlockSummary.h).
    struct Block {
        std::shared_ptr<const char[]> raw;
        std::shared_ptr<const char[]> packed;
        qsizetype size = 0;
        qsizetype packedSize = 0;
    };

    // An empty text.
    TextSnapshot();
    // blockBytes: the largest block's size.
    TextSnapshot(std::vector<Block> blocks, qsizetype blockBytes);
    ~TextSnapshot();
    TextSnapshot(const TextSnapshot& other);
    TextSnapshot& operator=(const TextSnapshot& other);
    TextSnapshot(TextSnapshot&& other) noexcept;
    TextSnapshot& operator=(TextSnapshot&& other) noexcept;

    qint64 Size() const { return shared_->size; }
    std::size_t BlockCount() const { return shared_->blocks.size(); }

    // The bytes from pos to the end of the block that holds pos (empty at the
    // end); valid until this object next reads.
    QByteArrayView SpanAt(qint64 pos) const;
    // The byte at pos (pos < Size()).
    unsigned char At(qint64 pos) const;
    // Copies the n bytes from pos (pos + n <= Size()) to out.
    void Copy(qint64 pos, qint64 n, char* out) const;
    // The bytes [pos, pos + n), clipped to the text.
    QByteArray Mid(qint64 pos, qint64 n) const;

    // Block by block, for a reader that passes over blocks (the search):
    // block i holds the bytes from BlockStart(i) on.
    const Block& BlockAt(std::size_t i) const { return shared_->blocks[i]; }
    qint64 BlockStart(std::size_t i) const { return shared_->starts[i]; }
    // The block that holds pos (pos < Size()).
    std::size_t BlockOf(qint64 pos) const { return Find(pos); }
    // Block i's bytes; valid until this object next reads.
    QByteArrayView BlockBytes(std::size_t i) const {
        return QByteArrayView(Bytes(i), shared_->blocks[i].size);
    }

    // The whole text for a writer, a piece per block (the atomic writer's
    // visitor). It reads through this object, so it is good while the
    // object lives and is not read otherwise meanwhile.
    platform::PieceVisitor Pieces() const;

private:
    struct Shared {
        std::vector<Block> blocks;
        std::vector<qint64> starts;  // each block's first byte
        qint64 size = 0;
        qsizetype blockBytes = 0;
    };

    // Block i's bytes, decompressed into the buffer when they are held
    // compressed.
    const char* Bytes(std::size_t i) const;
    std::size_t Find(qint64 pos) const;

    std::shared_ptr<const Shared> shared_;
    // Reading state: the block last decompressed into buffer_.
    mutable std::unique_ptr<blockcodec::Decompressor> unpacker_;
    mutable std::unique_ptr<char[]> buffer_;
    mutable std::size_t loaded_ = std::size_t(-1);
};
