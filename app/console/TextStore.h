#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/console/BlockWorker.h"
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
// Cold text is held compressed. Every block but the last (the one appends
// go to) is compressed once it has left the hot blocks: the few blocks read
// or changed last (16 unless a test asks for fewer). A block that does not
// shrink stays raw. Reading a cold block decompresses it into the hot
// blocks; reading block after block in order has the next few decompressed
// ahead. The compressing and the decompressing ahead run on a worker thread
// (BlockWorker) that gets copies of the blocks, so the text is never shared;
// the UI thread's part is copying bytes and bounded by the worker's slots.
// Pack() does that part; Append does it whenever it opens a block. When the
// worker falls behind, or no thread can be had, the UI thread compresses the
// oldest waiting blocks itself, at most 2 ms in every 16.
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
    struct Block {
        std::unique_ptr<char[]> raw;     // the bytes; null while the block is cold
        std::unique_ptr<char[]> packed;  // the bytes compressed, or null
        qsizetype size = 0;
        qsizetype packedSize = 0;
        int slot = -1;         // the worker's slot working on a copy of it
        bool hot = false;      // in hot_
        bool keepRaw = false;  // compressing it did not shrink it
    };
    // What a worker slot is doing, on the store's side.
    struct Flight {
        bool used = false;
        bool live = false;  // the block is still there, unchanged
        BlockWorker::Job job = BlockWorker::Job::Pack;
        std::size_t block = 0;
    };

    std::unique_ptr<char[]> TakeBuffer() const;
    void Recycle(std::unique_ptr<char[]>& buffer) const;
    void Reserve(std::size_t blocks);
    // The block holding pos (pos < Size()).
    std::size_t Find(qint64 pos) const;
    qint64 StartOf(std::size_t block) const;
    void Invalidate(std::size_t fromBlock);
    void FixStarts() const;
    void Erase(qint64 from, qint64 to);
    void Insert(qint64 pos, const char* bytes, qint64 n);
    void MergeAround(std::size_t block);

    // Block bytes, decompressed first when the block is cold.
    char* Raw(std::size_t block) const;
    // Block bytes about to change: the compressed copy goes.
    char* Writable(std::size_t block);
    void Load(std::size_t block) const;
    void Unpack(Block& block) const;
    void HelpAhead(std::size_t block) const;
    void ReadAhead(std::size_t from) const;
    void Promote(std::size_t block) const;
    void Demote(std::size_t block) const;
    void TrimHot() const;
    // The last block takes appends: raw, with no compressed copy, not hot.
    void OpenLast();
    void InsertBlocks(std::size_t at, std::vector<Block>&& fresh);
    void EraseBlocks(std::size_t from, std::size_t to);
    void Drop(Flight& flight) const;
    // Takes the result of compressing block i (n bytes; 0: it did not shrink).
    void Install(std::size_t i, const char* packed, qsizetype n) const;
    bool WithinBudget();
    // Takes the worker's finished work: compressed blocks in, raw copies of
    // blocks decompressed ahead dropped unless keepReadAhead (a read is on).
    void Collect(bool keepReadAhead) const;
    bool StartWorker() const;

    qsizetype cap_;
    qsizetype bufferBytes_;
    std::size_t hotMax_;
    mutable std::vector<Block> blocks_;
    mutable std::vector<qint64> starts_;  // entries below validStarts_ are right
    mutable std::size_t validStarts_ = 0;
    qint64 size_ = 0;

    mutable std::vector<std::size_t> hot_;  // least recently used first
    mutable std::vector<std::unique_ptr<char[]>> spare_;
    mutable std::size_t lastLoaded_ = std::size_t(-1);
    mutable std::array<Flight, BlockWorker::kSlots> flight_{};
    mutable std::unique_ptr<BlockWorker> worker_;
    mutable bool workerFailed_ = false;
    mutable std::unique_ptr<blockcodec::Decompressor> unpacker_;
    std::unique_ptr<blockcodec::Compressor> packer_;  // the UI thread's own
    std::chrono::steady_clock::time_point budgetStart_;
    std::chrono::steady_clock::duration spent_{};
};
