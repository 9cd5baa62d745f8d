#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <cstddef>
#include <vector>

#include "console/model/BlockCache.h"
#include "console/model/TextSnapshot.h"
#include "platform/system/AtomicFile.h"

// The console's bytes, exactly as they were given.
//
// The text lives in blocks of a fixed capacity (64 KiB unless a test asks for
// less). Text only ever grows at its end: appending fills the last block and
// opens new ones, so it never moves or changes earlier text. Clear frees it
// all.
//
// Block start offsets are a prefix array, extended lazily over the blocks
// appended since it was last read.
//
// Cold text is held compressed: every block but the last (the one appends
// go to) once it has left the hot blocks, the few read or appended last (16
// unless a test asks for fewer). BlockCache keeps the hot blocks and has the
// others compressed on a worker thread; Pack() is the UI thread's bounded
// share of that, which Append also runs whenever it opens a block.
//
// Snapshot() takes the text as it is, for reading on other threads, without
// copying it: the snapshot holds the blocks as they are; appends only write
// past the end a snapshot saw.
class TextStore {
public:
    static constexpr qsizetype kDefaultBlockBytes = 64 * 1024;
    static constexpr std::size_t kDefaultHotBlocks = 16;

    explicit TextStore(qsizetype blockBytes = kDefaultBlockBytes,
                       std::size_t hotBlocks = kDefaultHotBlocks);
    ~TextStore();
    TextStore(TextStore&&) noexcept = default;
    TextStore& operator=(TextStore&&) noexcept = default;

    qint64 Size() const { return size_; }
    unsigned char At(qint64 pos) const;

    void Append(const char* bytes, qint64 n);
    // Frees every block, and the worker with its buffers.
    void Clear();

    // Copies the n bytes from pos (pos + n <= Size()) to out.
    void Copy(qint64 pos, qint64 n, char* out) const;

    // The bytes from pos to the end of the block that holds pos (empty at the
    // end). The view stays valid until the text changes, Pack() runs or as
    // many other blocks as there are hot blocks have been read.
    QByteArrayView SpanAt(qint64 pos) const;
    // The whole block that holds pos (pos < Size()), its first byte's offset
    // in *start; valid as SpanAt's.
    QByteArrayView BlockAt(qint64 pos, qint64* start) const;

    // The whole text for a writer, a piece per block (the atomic writer's
    // visitor); the visitor is good until the text changes.
    using PieceWriter = platform::PieceWriter;
    using PieceVisitor = platform::PieceVisitor;
    PieceVisitor Pieces() const;

    // The text as it is now, readable on any thread whatever happens to the
    // store afterwards (see TextSnapshot).
    TextSnapshot Snapshot();

    std::size_t BlockCount() const { return blocks_.size(); }
    // Blocks held compressed.
    std::size_t PackedCount() const;

    // Hands finished work over (compressed blocks in, raw copies freed) and
    // gives the worker what is due. Bounded: a few copies of a block.
    void Pack();
    // Whether Pack() still has something to do, now or once the worker is done.
    bool Packing() const;
    // Packs until nothing is due, waiting for the worker (or, without one,
    // for the UI thread's budget).
    void PackAll();

private:
    void Reserve(std::size_t blocks);
    // The block holding pos (pos < Size()).
    std::size_t Find(qint64 pos) const;
    qint64 StartOf(std::size_t block) const;
    void FixStarts() const;
    // Block bytes for reading (decompressed first when the block is cold).
    char* Raw(std::size_t block) const { return cache_.Raw(blocks_, block); }
    void AppendBlocks(TextBlocks&& fresh);

    qsizetype cap_;
    qint64 size_ = 0;
    // Reading changes what is mutable here: a cold block is decompressed into
    // the list, the block starts are extended, and the cache makes the block
    // hot and may start reading ahead. Nothing else is.
    mutable TextBlocks blocks_;
    mutable std::vector<qint64> starts_;  // block starts, extended by FixStarts
    mutable BlockCache cache_;
};
