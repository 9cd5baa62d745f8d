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
// less). Appending fills the last block and opens new ones, so it never moves
// earlier text. An insertion in the middle moves at most one block's bytes: a
// block that has no room is first split into two halves. Removing a range
// trims the blocks at its ends and frees those inside it; a block left small
// is merged with a neighbour when the two fit in one.
//
// Block start offsets are a prefix array brought up to date lazily from the
// first block whose start moved, so appends keep it valid for free and a
// middle edit costs one pass over the block starts (a few thousand entries
// for 200 MB).
//
// Cold text is held compressed: every block but the last (the one appends
// go to) once it has left the hot blocks, the few read or changed last (16
// unless a test asks for fewer). BlockCache keeps the hot blocks and has the
// others compressed on a worker thread; Pack() is the UI thread's bounded
// share of that, which Append also runs whenever it opens a block.
//
// Snapshot() takes the text as it is, for reading on other threads, without
// copying it: the snapshot holds the blocks as they are, and a block it holds
// is copied before its next change; appends, which only write past the end
// a snapshot saw, need no copy.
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
    // Replaces the bytes [from, to) with the n given bytes.
    void Replace(qint64 from, qint64 to, const char* bytes, qint64 n);
    // Frees every block, and the worker with its buffers.
    void Clear();

    // Copies the n bytes from pos (pos + n <= Size()) to out.
    void Copy(qint64 pos, qint64 n, char* out) const;

    // The bytes from pos to the end of the block that holds pos (empty at the
    // end). The view stays valid until the text changes, Pack() runs or as
    // many other blocks as there are hot blocks have been read.
    QByteArrayView SpanAt(qint64 pos) const;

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
    void Invalidate(std::size_t fromBlock);
    void FixStarts() const;
    void Erase(qint64 from, qint64 to);
    void Insert(qint64 pos, const char* bytes, qint64 n);
    void MergeAround(std::size_t block);
    // Block bytes for reading (decompressed first when the block is cold),
    // and block bytes about to change.
    char* Raw(std::size_t block) const { return cache_.Raw(blocks_, block); }
    char* Writable(std::size_t block) { return cache_.Writable(blocks_, block); }
    void InsertBlocks(std::size_t at, TextBlocks&& fresh);
    void EraseBlocks(std::size_t from, std::size_t to);

    qsizetype cap_;
    qint64 size_ = 0;
    // Reading changes what is mutable here: a cold block is decompressed into
    // the list, the block starts are brought up to date, and the cache makes
    // the block hot and may start reading ahead. Nothing else is.
    mutable TextBlocks blocks_;
    mutable std::vector<qint64> starts_;  // entries below validStarts_ are right
    mutable std::size_t validStarts_ = 0;
    mutable BlockCache cache_;
};
