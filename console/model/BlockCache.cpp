#include "console/model/BlockCache.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "console/model/BlockSummary.h"

namespace {

// Raw buffers kept for reuse, so that blocks going cold and warm again do not
// strew the heap.
constexpr std::size_t kSpareBuffers = 4;
// Blocks beyond the hot ones that may wait raw for the worker.
constexpr std::size_t kMaxWaiting = 32;

// The UI thread's own compressing: at most 2 ms in each 16 ms (a frame).
constexpr std::chrono::milliseconds kBudgetPeriod(16);
constexpr std::chrono::milliseconds kBudget(2);

}  // namespace

BlockCache::BlockCache(qsizetype blockBytes, std::size_t hotBlocks)
    : cap_(blockBytes),
      bufferBytes_(blockcodec::Bound(blockBytes)),
      hotMax_(std::max<std::size_t>(hotBlocks, 2)) {}

BlockCache::~BlockCache() = default;

std::shared_ptr<char[]> BlockCache::TakeBuffer() {
    if (!spare_.empty()) {
        std::shared_ptr<char[]> b = std::move(spare_.back());
        spare_.pop_back();
        return b;
    }
    return std::make_shared_for_overwrite<char[]>(std::size_t(bufferBytes_));
}

void BlockCache::Recycle(std::shared_ptr<char[]>& buffer) {
    if (buffer && spare_.size() < kSpareBuffers) {
        spare_.push_back(std::move(buffer));
    }
    buffer.reset();
}

void BlockCache::DropRaw(TextBlock& block) {
    if (block.raw.get() == block.lent) {
        block.raw.reset();  // a snapshot may still read it
    } else {
        Recycle(block.raw);
    }
    block.lent = nullptr;
}

// --- Hot and cold blocks ---------------------------------------------------

char* BlockCache::Raw(TextBlocks& blocks, std::size_t i) {
    TextBlock& b = blocks[i];
    if (!b.raw) {
        Load(blocks, i);
    }
    if (i + 1 < blocks.size() && !b.keepRaw) {
        Promote(blocks, i);
    }
    return b.raw.get();
}

void BlockCache::Load(TextBlocks& blocks, std::size_t i) {
    TextBlock& b = blocks[i];
    b.raw = TakeBuffer();
    b.lent = nullptr;
    bool done = false;
    if (b.slot >= 0) {
        // Being decompressed ahead: take the result, or the job back. Reading
        // in order outruns one thread decompressing, so while the worker is
        // still at this block the UI thread does one queued after it. It
        // never waits for the worker (which a busy machine may leave without
        // a core for a while): a block the worker is still at is
        // decompressed here as well, and the worker's result is dropped
        // when it comes.
        const int s = b.slot;
        qsizetype n = 0;
        done = worker_->Poll(s, &n);
        if (!done) {
            HelpAhead(blocks, i);
            done = worker_->Poll(s, &n);
        }
        if (done) {
            Q_ASSERT(n == b.size);
            std::swap(b.raw, worker_->Out(s));
            flight_[std::size_t(s)] = Flight{};
        } else if (worker_->TakeBack(s)) {
            flight_[std::size_t(s)] = Flight{};
        } else {
            flight_[std::size_t(s)].live = false;  // Collect frees the slot
        }
        b.slot = -1;
    }
    if (!done) {
        Unpack(b);
    }
    // Reading in order: the next blocks are decompressed ahead.
    if (i == lastLoaded_ + 1) {
        ReadAhead(blocks, i + 1);
    }
    lastLoaded_ = i;
}

void BlockCache::Unpack(TextBlock& b) {
    if (!unpacker_) {
        unpacker_ = std::make_unique<blockcodec::Decompressor>();
    }
    const qsizetype n =
        unpacker_->Decompress(b.packed.get(), b.packedSize, b.raw.get(), bufferBytes_);
    if (n != b.size) {
        qFatal("console text: a compressed block does not decompress");
    }
}

void BlockCache::HelpAhead(TextBlocks& blocks, std::size_t i) {
    const std::size_t end = std::min(blocks.size(), i + 1 + BlockWorker::kSlots);
    for (std::size_t k = end; k-- > i + 1;) {
        TextBlock& b = blocks[k];
        if (!b.raw && b.slot >= 0 && worker_->TakeBack(b.slot)) {
            flight_[std::size_t(b.slot)] = Flight{};
            b.slot = -1;
            b.raw = TakeBuffer();
            b.lent = nullptr;
            Unpack(b);
            Promote(blocks, k);
            return;
        }
    }
}

void BlockCache::ReadAhead(TextBlocks& blocks, std::size_t from) {
    if (!StartWorker()) {
        return;
    }
    Collect(blocks, true);
    const std::size_t end = std::min(blocks.size(), from + BlockWorker::kSlots);
    for (std::size_t k = from; k < end; ++k) {
        TextBlock& b = blocks[k];
        if (b.raw || b.slot >= 0) {
            continue;
        }
        const int s = worker_->FreeSlot();
        if (s < 0) {
            return;
        }
        std::memcpy(worker_->In(s), b.packed.get(), std::size_t(b.packedSize));
        worker_->Submit(s, BlockWorker::Job::Unpack, b.packedSize);
        flight_[std::size_t(s)] = Flight{true, true, BlockWorker::Job::Unpack, k};
        b.slot = s;
    }
}

void BlockCache::Promote(TextBlocks& blocks, std::size_t i) {
    TextBlock& b = blocks[i];
    if (b.hot) {
        if (hot_.back() != i) {
            const auto it = std::find(hot_.begin(), hot_.end(), i);
            std::rotate(it, it + 1, hot_.end());
        }
        return;
    }
    b.hot = true;
    hot_.push_back(i);
    TrimHot(blocks);
}

void BlockCache::Demote(TextBlocks& blocks, std::size_t i) {
    TextBlock& b = blocks[i];
    if (b.hot) {
        b.hot = false;
        hot_.erase(std::find(hot_.begin(), hot_.end(), i));
    }
}

void BlockCache::TrimHot(TextBlocks& blocks) {
    // Only blocks with a compressed copy can go at once; the others wait for
    // Pack() to have them compressed.
    for (std::size_t k = 0; hot_.size() > hotMax_ && k + hotMax_ < hot_.size();) {
        TextBlock& b = blocks[hot_[k]];
        if (b.packed) {
            b.hot = false;
            DropRaw(b);
            hot_.erase(hot_.begin() + std::ptrdiff_t(k));
        } else {
            ++k;
        }
    }
}

void BlockCache::Appended(TextBlocks& blocks, std::size_t n) {
    lastLoaded_ = std::size_t(-1);
    const std::size_t at = blocks.size() - n;
    for (std::size_t k = at > 0 ? at - 1 : 0; k + 1 < blocks.size(); ++k) {
        Promote(blocks, k);
    }
}

bool BlockCache::StartWorker() {
    if (worker_) {
        return true;
    }
    if (workerFailed_) {
        return false;
    }
    try {
        worker_ = std::make_unique<BlockWorker>(bufferBytes_, cap_);
    } catch (const std::exception&) {
        // No thread to be had: the text stays raw, as before compression.
        workerFailed_ = true;
        return false;
    }
    return true;
}

// --- Compression ------------------------------------------------------------

void BlockCache::Pack(TextBlocks& blocks) {
    if (!worker_ && hot_.size() <= hotMax_) {
        return;
    }
    Collect(blocks, false);
    // Then the blocks beyond the hot ones: those with a compressed copy go
    // at once, the others are handed to the worker.
    TrimHot(blocks);
    for (std::size_t k = 0; k + hotMax_ < hot_.size();) {
        const std::size_t i = hot_[k];
        TextBlock& b = blocks[i];
        if (b.slot < 0) {
            const int s = StartWorker() ? worker_->FreeSlot() : -1;
            if (s < 0) {
                ++k;  // waits for a free slot
                continue;
            }
            std::memcpy(worker_->In(s), b.raw.get(), std::size_t(b.size));
            worker_->Submit(s, BlockWorker::Job::Pack, b.size);
            flight_[std::size_t(s)] = Flight{true, true, BlockWorker::Job::Pack, i};
            b.slot = s;
        }
        // Being compressed: the result frees the raw bytes.
        b.hot = false;
        hot_.erase(hot_.begin() + std::ptrdiff_t(k));
    }
    // What is left beyond the hot ones waits for the worker. When it falls
    // behind (a busy machine) or there is none, the UI thread packs the
    // oldest itself, within its budget, so that raw text does not pile up.
    const std::size_t allowed = hotMax_ + (worker_ ? kMaxWaiting : 0);
    while (hot_.size() > allowed && WithinBudget()) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t i = hot_.front();
        TextBlock& b = blocks[i];
        if (!packer_) {
            packer_ = std::make_unique<blockcodec::Compressor>(cap_);
        }
        std::shared_ptr<char[]> out = TakeBuffer();
        const qsizetype n = packer_->Compress(b.raw.get(), b.size, out.get(), bufferBytes_);
        std::shared_ptr<char[]> packed;
        if (n > 0) {
            packed = blocksummary::Packed(out.get(), n, b.raw.get(), b.size);
        }
        Install(blocks, i, std::move(packed), n);
        Recycle(out);
        spent_ += std::chrono::steady_clock::now() - start;
    }
}

void BlockCache::Collect(TextBlocks& blocks, bool keepReadAhead) {
    if (!worker_) {
        return;
    }
    for (std::size_t s = 0; s < flight_.size(); ++s) {
        Flight& f = flight_[s];
        qsizetype n = 0;
        if (!f.used || (keepReadAhead && f.live && f.job == BlockWorker::Job::Unpack) ||
            !worker_->Poll(int(s), &n)) {
            continue;
        }
        if (f.live) {
            blocks[f.block].slot = -1;
            if (f.job == BlockWorker::Job::Pack) {
                Install(blocks, f.block, worker_->TakePacked(int(s)), n);
            }
            // Decompressed ahead but not read since: the block stays cold.
        }
        f = Flight{};
    }
}

bool BlockCache::WithinBudget() {
    const auto now = std::chrono::steady_clock::now();
    if (now - budgetStart_ >= kBudgetPeriod) {
        budgetStart_ = now;
        spent_ = {};
    }
    return spent_ < kBudget;
}

void BlockCache::Install(TextBlocks& blocks, std::size_t i, std::shared_ptr<char[]> packed,
                         qsizetype n) {
    TextBlock& b = blocks[i];
    if (n > 0) {
        b.packed = std::move(packed);
        b.packedSize = n;
        if (b.hot && hot_.size() > hotMax_ && hot_.front() == i) {
            // Packed as one of the oldest: it goes cold at once.
            Demote(blocks, i);
        }
        if (!b.hot) {
            DropRaw(b);
        }
    } else {
        b.keepRaw = true;
        Demote(blocks, i);
    }
}

bool BlockCache::Packing() const {
    if (worker_) {
        for (const Flight& f : flight_) {
            if (f.used) {
                return true;
            }
        }
    }
    return hot_.size() > hotMax_;
}

void BlockCache::PackAll(TextBlocks& blocks) {
    for (;;) {
        Pack(blocks);
        if (!Packing()) {
            return;
        }
        if (worker_) {
            worker_->WaitAny();
        }
    }
}

void BlockCache::Clear() {
    worker_.reset();
    workerFailed_ = false;
    unpacker_.reset();
    packer_.reset();
    flight_ = {};
    std::vector<std::size_t>().swap(hot_);
    std::vector<std::shared_ptr<char[]>>().swap(spare_);
    lastLoaded_ = std::size_t(-1);
}
