#pragma once

#include <QtGlobal>
#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "console/model/BlockCodec.h"
#include "console/model/BlockWorker.h"

// One block of the console's text (TextStore): its bytes raw, compressed,
// or both.
//
// Both buffers can be shared with snapshots of the text (TextSnapshot),
// which read them on other threads. Compressed bytes never change once
// made. Raw bytes never change either, up to the block's size: the text only
// grows, and appends to the last block write past it. A raw buffer a
// snapshot took (`lent`) is not reused for another block; it goes when the
// last snapshot holding it does.
struct TextBlock {
    std::shared_ptr<char[]> raw;  // the bytes; null while the block is cold
    // The bytes compressed (packedSize of them) followed by their summary
    // (BlockSummary.h), or null.
    std::shared_ptr<const char[]> packed;
    const char* lent = nullptr;  // raw bytes a snapshot has taken
    qsizetype size = 0;
    qsizetype packedSize = 0;
    int slot = -1;         // the worker's slot working on a copy of it
    bool hot = false;      // among the hot blocks
    bool keepRaw = false;  // compressing it did not shrink it
};
using TextBlocks = std::vector<TextBlock>;

// Which blocks of the text are held raw, and the compressing of the others.
//
// The hot blocks are the few read or appended last, least recently used
// first. Every block but the last (the one appends go to) is compressed once
// it has left them; a block that does not shrink stays raw. Reading a cold
// block decompresses it into the hot blocks; reading block after block in
// order has the next few decompressed ahead.
//
// The compressing and the decompressing ahead run on a worker thread
// (BlockWorker) that gets copies of the blocks, so the text is never shared,
// and a result no longer wanted (a block read meanwhile) is just ignored.
// The UI thread's part, copying bytes in and out of the worker's slots, is
// Pack(), bounded by the slots. When the worker falls behind, or no thread
// can be had, the UI thread compresses the oldest waiting blocks itself, at
// most 2 ms in every 16.
//
// The block list belongs to the store, which hands it to every call; the
// cache keeps block numbers, which stay: blocks only come at the end
// (Appended) and go all at once (Clear).
class BlockCache {
public:
    BlockCache(qsizetype blockBytes, std::size_t hotBlocks);
    ~BlockCache();
    BlockCache(BlockCache&&) noexcept = default;
    BlockCache& operator=(BlockCache&&) noexcept = default;

    // A buffer for a block's raw bytes, reused when one is spare.
    std::shared_ptr<char[]> TakeBuffer();
    // Gives a buffer that nothing else holds back (or frees it) and leaves it
    // null.
    void Recycle(std::shared_ptr<char[]>& buffer);
    // Drops a block's raw bytes: their buffer is reused unless a snapshot
    // has taken it.
    void DropRaw(TextBlock& block);

    // Block i's bytes for reading: decompressed first when it is cold. It
    // becomes the most recently used hot block.
    char* Raw(TextBlocks& blocks, std::size_t i);
    // n blocks have been appended to the list: they (but the new last one)
    // and the block that was last are to be compressed once they leave the
    // hot blocks.
    void Appended(TextBlocks& blocks, std::size_t n);

    // Hands finished work over (compressed blocks in, raw copies freed) and
    // gives the worker what is due. Bounded: a few copies of a block.
    void Pack(TextBlocks& blocks);
    // Whether Pack() still has something to do, now or once the worker is done.
    bool Packing() const;
    // Packs until nothing is due, waiting for the worker (or, without one,
    // for the UI thread's budget).
    void PackAll(TextBlocks& blocks);

    // Frees the worker and every buffer; the blocks go with the list.
    void Clear();

private:
    // What a worker slot is doing, on the cache's side.
    struct Flight {
        bool used = false;
        bool live = false;  // its result is still wanted
        BlockWorker::Job job = BlockWorker::Job::Pack;
        std::size_t block = 0;
    };

    void Load(TextBlocks& blocks, std::size_t i);
    void Unpack(TextBlock& block);
    // While the worker is still at block i, decompresses one that is queued
    // after it.
    void HelpAhead(TextBlocks& blocks, std::size_t i);
    void ReadAhead(TextBlocks& blocks, std::size_t from);
    void Promote(TextBlocks& blocks, std::size_t i);
    void Demote(TextBlocks& blocks, std::size_t i);
    // Lets the least recently used hot blocks beyond the limit go cold where
    // they have a compressed copy.
    void TrimHot(TextBlocks& blocks);
    // Takes the result of compressing block i (n bytes in a buffer of that
    // size; 0: it did not shrink).
    void Install(TextBlocks& blocks, std::size_t i, std::shared_ptr<char[]> packed, qsizetype n);
    bool WithinBudget();
    // Takes the worker's finished work: compressed blocks in, raw copies of
    // blocks decompressed ahead dropped unless keepReadAhead (a read is on).
    void Collect(TextBlocks& blocks, bool keepReadAhead);
    bool StartWorker();

    qsizetype cap_;
    qsizetype bufferBytes_;
    std::size_t hotMax_;
    std::vector<std::size_t> hot_;  // least recently used first
    std::vector<std::shared_ptr<char[]>> spare_;
    std::size_t lastLoaded_ = std::size_t(-1);
    std::array<Flight, BlockWorker::kSlots> flight_{};
    std::unique_ptr<BlockWorker> worker_;
    bool workerFailed_ = false;
    std::unique_ptr<blockcodec::Decompressor> unpacker_;
    std::unique_ptr<blockcodec::Compressor> packer_;  // the UI thread's own
    std::chrono::steady_clock::time_point budgetStart_;
    std::chrono::steady_clock::duration spent_{};
};
