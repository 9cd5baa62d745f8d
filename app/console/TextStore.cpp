/*
 * Stores a text in blocks of at most cap_ bytes, where recently used blocks are raw and older ones
 * may be held only compressed. Reads find a block by its start offset and get its bytes from Raw,
 * which decompresses when needed; changes get them from Writable, which discards the compressed
 * copy. Pack takes finished results from the worker and hands it the oldest blocks of hot_. hot_
 * and flight_ refer to blocks by number, so InsertBlocks and EraseBlocks renumber both. The last
 * block is kept raw and outside hot_, as Append writes straight into it, and OpenLast restores
 * this after an edit.
 */
#include "app/console/TextStore.h"

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <iterator>

#include "app/console/BlockCodec.h"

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

// A capacity of at least 4 keeps cap_ / 4 and cap_ / 2, used when merging and splitting, above 0.
// All buffers have the size Bound gives, so one buffer can serve for raw bytes or for compressor
// output and be swapped with the worker's.
TextStore::TextStore(qsizetype blockBytes, std::size_t hotBlocks)
    : cap_(std::max<qsizetype>(blockBytes, 4)),
      bufferBytes_(blockcodec::Bound(cap_)),
      hotMax_(std::max<std::size_t>(hotBlocks, 2)) {}

TextStore::~TextStore() = default;

// Hands out a spare buffer or a new one. Its contents are arbitrary, so the caller has to fill
// what it will read.
std::unique_ptr<char[]> TextStore::TakeBuffer() const {
    if (!spare_.empty()) {
        std::unique_ptr<char[]> b = std::move(spare_.back());
        spare_.pop_back();
        return b;
    }
    return std::unique_ptr<char[]>(new char[std::size_t(bufferBytes_)]);
}

// Leaves the caller's pointer null in every case; a buffer beyond the kSpareBuffers kept is freed.
// A null pointer is accepted, which EraseBlocks needs for cold blocks.
void TextStore::Recycle(std::unique_ptr<char[]>& buffer) const {
    if (buffer && spare_.size() < kSpareBuffers) {
        spare_.push_back(std::move(buffer));
    }
    buffer.reset();
}

void TextStore::Reserve(std::size_t blocks) {
    // Geometric growth: an exact reserve per new block would reallocate the
    // list every time and strew the heap with its old copies.
    if (blocks > blocks_.capacity()) {
        blocks_.reserve(std::max(blocks, 2 * blocks_.capacity()));
    }
}

// The text must not be empty and pos must lie in it. With 100 bytes, 30 of them in the last block,
// positions from 70 on are read without a search; others may decompress a block.
unsigned char TextStore::At(qint64 pos) const {
    // The end of the text is where appends look: no search for it.
    const Block& last = blocks_.back();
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
    // Both conditions matter: after blocks at the end were erased, validStarts_ can equal the
    // block count while starts_ still has old entries that Find would search.
    if (validStarts_ == blocks_.size() && starts_.size() == blocks_.size()) {
        return;
    }
    starts_.resize(blocks_.size());
    // Only entries from the first changed block on are summed again; those before it are kept by
    // the resize.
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
    // The first start beyond pos belongs to the block after the wanted one. With starts 0, 10 and
    // 25, position 10 gives block 1.
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    return static_cast<std::size_t>(std::distance(starts_.begin(), it)) - 1;
}

// --- Hot and cold blocks ---------------------------------------------------

char* TextStore::Raw(std::size_t i) const {
    // The pointer returned is good only while the block stays raw: reading other blocks can push
    // this one out of hot_ and free its buffer. The last block and those marked keepRaw are not
    // entered in hot_, as they are not to be compressed.
    Block& b = blocks_[i];
    if (!b.raw) {
        Load(i);
    }
    if (i + 1 < blocks_.size() && !b.keepRaw) {
        Promote(i);
    }
    return b.raw.get();
}

void TextStore::Load(std::size_t i) const {
    Block& b = blocks_[i];
    // A block without raw bytes can only have an Unpack job in flight, because a Pack job leaves
    // the raw bytes in place until Install.
    b.raw = TakeBuffer();
    bool done = false;
    if (b.slot >= 0) {
        // Being decompressed ahead: take the result, or the job back. Reading
        // in order outruns one thread decompressing, so while the worker is
        // still at this block the UI thread does one queued after it.
        const int s = b.slot;
        qsizetype n = 0;
        done = worker_->Poll(s, &n);
        if (!done) {
            HelpAhead(i);
            done = worker_->Claim(s, &n);
        }
        if (done) {
            Q_ASSERT(n == b.size);
            // The buffers are swapped, not copied: the block gets the decompressed bytes and the
            // worker keeps the fresh buffer for its next job.
            std::swap(b.raw, worker_->Out(s));
        }
        flight_[std::size_t(s)] = Flight{};
        b.slot = -1;
    }
    // Reached when there was no job or the job was taken back; b.packed is still there in both
    // cases.
    if (!done) {
        Unpack(b);
    }
    // Reading in order: the next blocks are decompressed ahead.
    if (i == lastLoaded_ + 1) {
        ReadAhead(i + 1);
    }
    lastLoaded_ = i;
}

void TextStore::Unpack(Block& b) const {
    if (!unpacker_) {
        unpacker_ = std::make_unique<blockcodec::Decompressor>();
    }
    const qsizetype n =
        unpacker_->Decompress(b.packed.get(), b.packedSize, b.raw.get(), bufferBytes_);
    // The packed copy is the only one left of these bytes, so there is nothing to go on with when
    // it gives another length.
    if (n != b.size) {
        qFatal("console text: a compressed block does not decompress");
    }
}

void TextStore::HelpAhead(std::size_t i) const {
    const std::size_t end = std::min(blocks_.size(), i + 1 + BlockWorker::kSlots);
    // Runs from the farthest block back to i + 1, to pick work the worker would reach last. After
    // one block it returns, since the caller still waits for block i.
    for (std::size_t k = end; k-- > i + 1;) {
        Block& b = blocks_[k];
        if (!b.raw && b.slot >= 0 && worker_->TakeBack(b.slot)) {
            flight_[std::size_t(b.slot)] = Flight{};
            b.slot = -1;
            b.raw = TakeBuffer();
            Unpack(b);
            // Entering it in hot_ keeps the block from staying raw unnoticed by Pack.
            Promote(k);
            return;
        }
    }
}

void TextStore::ReadAhead(std::size_t from) const {
    if (!StartWorker()) {
        return;
    }
    // Finished Pack jobs are taken in first to free their slots, while results read ahead stay for
    // Load.
    Collect(true);
    const std::size_t end = std::min(blocks_.size(), from + BlockWorker::kSlots);
    for (std::size_t k = from; k < end; ++k) {
        Block& b = blocks_[k];
        if (b.raw || b.slot >= 0) {
            continue;
        }
        const int s = worker_->FreeSlot();
        if (s < 0) {
            return;
        }
        // The worker gets a copy of the packed bytes, so the block may be changed or moved in the
        // list during the job.
        std::memcpy(worker_->In(s), b.packed.get(), std::size_t(b.packedSize));
        worker_->Submit(s, BlockWorker::Job::Unpack, b.packedSize);
        flight_[std::size_t(s)] = Flight{true, true, BlockWorker::Job::Unpack, k};
        b.slot = s;
    }
}

void TextStore::Promote(std::size_t i) const {
    Block& b = blocks_[i];
    if (b.hot) {
        // hot_ is ordered from the longest unused to the latest used. A block already in it is
        // rotated to the back, which keeps the order of the others.
        if (hot_.back() != i) {
            const auto it = std::find(hot_.begin(), hot_.end(), i);
            std::rotate(it, it + 1, hot_.end());
        }
        return;
    }
    b.hot = true;
    hot_.push_back(i);
    TrimHot();
}

// Takes the block out of hot_ only; its raw bytes stay, and whoever calls decides about them.
void TextStore::Demote(std::size_t i) const {
    Block& b = blocks_[i];
    if (b.hot) {
        b.hot = false;
        hot_.erase(std::find(hot_.begin(), hot_.end(), i));
    }
}

void TextStore::TrimHot() const {
    // Only blocks with a compressed copy can go at once; the others wait for
    // Pack() to have them compressed.
    for (std::size_t k = 0; hot_.size() > hotMax_ && k + hotMax_ < hot_.size();) {
        Block& b = blocks_[hot_[k]];
        if (b.packed) {
            b.hot = false;
            Recycle(b.raw);
            hot_.erase(hot_.begin() + std::ptrdiff_t(k));
        } else {
            ++k;
        }
    }
}

char* TextStore::Writable(std::size_t i) {
    char* raw = Raw(i);
    Block& b = blocks_[i];
    // The bytes are about to change, so a compressed copy would be out of date. keepRaw is cleared
    // as well, because the new contents may compress.
    b.packed.reset();
    b.packedSize = 0;
    b.keepRaw = false;
    if (b.slot >= 0) {
        // A job still running works on the old bytes; once dropped, its result is ignored when
        // collected.
        Drop(flight_[std::size_t(b.slot)]);
        b.slot = -1;
    }
    if (i + 1 < blocks_.size()) {
        // Raw skips blocks marked keepRaw, so such a block enters hot_ only here, after the mark
        // is cleared.
        Promote(i);
    }
    return raw;
}

void TextStore::OpenLast() {
    if (blocks_.empty()) {
        return;
    }
    const std::size_t i = blocks_.size() - 1;
    // Writable gives raw bytes without a compressed copy or a job, and Demote takes the block out
    // of hot_, so that Pack cannot pick it while Append writes to it.
    Writable(i);
    Demote(i);
}

void TextStore::Drop(Flight& f) const {
    // `used` stays set: the worker still has the slot, and Collect releases it when the job is
    // done.
    f.live = false;
}

bool TextStore::StartWorker() const {
    if (worker_) {
        return true;
    }
    // A failed start is remembered, so it is not tried again for each block. Clear resets this.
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

void TextStore::InsertBlocks(std::size_t at, std::vector<Block>&& fresh) {
    const std::size_t n = fresh.size();
    if (n == 0) {
        return;
    }
    const bool afterLast = at == blocks_.size();
    Reserve(blocks_.size() + n);
    blocks_.insert(blocks_.begin() + std::ptrdiff_t(at), std::make_move_iterator(fresh.begin()),
                   std::make_move_iterator(fresh.end()));
    // Block numbers at or after the insertion move up: with 2 blocks inserted at 3, block 5
    // becomes 7. The jobs in flight need the same, or their results would go to the wrong block.
    for (std::size_t& h : hot_) {
        if (h >= at) {
            h += n;
        }
    }
    for (Flight& f : flight_) {
        if (f.used && f.block >= at) {
            f.block += n;
        }
    }
    lastLoaded_ = std::size_t(-1);
    Invalidate(at);
    // New blocks, and a last one that now has blocks after it, are to be
    // compressed once they leave the hot blocks.
    const std::size_t first = afterLast && at > 0 ? at - 1 : at;
    for (std::size_t k = first; k < at + n && k + 1 < blocks_.size(); ++k) {
        Promote(k);
    }
}

void TextStore::EraseBlocks(std::size_t from, std::size_t to) {
    if (from >= to) {
        return;
    }
    for (std::size_t k = from; k < to; ++k) {
        Block& b = blocks_[k];
        if (b.slot >= 0) {
            Drop(flight_[std::size_t(b.slot)]);
        }
        // Has to come before the erase, while the numbers in hot_ still match the list.
        Demote(k);
        Recycle(b.raw);
    }
    blocks_.erase(blocks_.begin() + std::ptrdiff_t(from), blocks_.begin() + std::ptrdiff_t(to));
    const std::size_t n = to - from;
    // No entry between from and to is left after the loop above, so the remaining ones either stay
    // or move down by n.
    for (std::size_t& h : hot_) {
        if (h >= to) {
            h -= n;
        }
    }
    for (Flight& f : flight_) {
        if (f.used && f.live && f.block >= to) {
            f.block -= n;
        }
    }
    lastLoaded_ = std::size_t(-1);
    Invalidate(from);
}

// --- Compression ------------------------------------------------------------

void TextStore::Pack() {
    // Without a worker there is nothing to collect, and with no block beyond the hot ones nothing
    // to compress, so a short text does not start a thread.
    if (!worker_ && hot_.size() <= hotMax_) {
        return;
    }
    Collect(false);
    // Then the blocks beyond the hot ones: those with a compressed copy go
    // at once, the others are handed to the worker.
    TrimHot();
    for (std::size_t k = 0; k + hotMax_ < hot_.size();) {
        const std::size_t i = hot_[k];
        Block& b = blocks_[i];
        // A block that was read again while being compressed is back in hot_ with its slot still
        // set. It needs no second job and only leaves the list.
        if (b.slot < 0) {
            const int s = StartWorker() ? worker_->FreeSlot() : -1;
            if (s < 0) {
                ++k;  // waits for a free slot
                continue;
            }
            // The worker compresses its own copy, so the raw block stays readable and writable
            // meanwhile.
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
    // Every pass shortens hot_, as Install takes the front block out whether or not it compressed.
    // The budget is checked before a block is begun, so the last one may run over it.
    while (hot_.size() > allowed && WithinBudget()) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t i = hot_.front();
        Block& b = blocks_[i];
        if (!packer_) {
            packer_ = std::make_unique<blockcodec::Compressor>(cap_);
        }
        std::unique_ptr<char[]> out = TakeBuffer();
        const qsizetype n = packer_->Compress(b.raw.get(), b.size, out.get(), bufferBytes_);
        Install(i, out.get(), n);
        Recycle(out);
        spent_ += std::chrono::steady_clock::now() - start;
    }
}

void TextStore::Collect(bool keepReadAhead) const {
    if (!worker_) {
        return;
    }
    for (std::size_t s = 0; s < flight_.size(); ++s) {
        Flight& f = flight_[s];
        qsizetype n = 0;
        // Skips unused slots, jobs not finished yet and, on request, results read ahead that are
        // still wanted. Dropped jobs pass this test and only have their slot released.
        if (!f.used || (keepReadAhead && f.live && f.job == BlockWorker::Job::Unpack) ||
            !worker_->Poll(int(s), &n)) {
            continue;
        }
        if (f.live) {
            // The slot is cleared before Install, so the block no longer points to a job that is
            // over.
            blocks_[f.block].slot = -1;
            if (f.job == BlockWorker::Job::Pack) {
                Install(f.block, worker_->Out(int(s)).get(), n);
            }
            // Decompressed ahead but not read since: the block stays cold.
        }
        f = Flight{};
    }
}

bool TextStore::WithinBudget() {
    const auto now = std::chrono::steady_clock::now();
    // A new period begins once 16 ms have passed since the last one began, and the time spent
    // counts from 0 again.
    if (now - budgetStart_ >= kBudgetPeriod) {
        budgetStart_ = now;
        spent_ = {};
    }
    return spent_ < kBudget;
}

void TextStore::Install(std::size_t i, const char* packed, qsizetype n) const {
    Block& b = blocks_[i];
    if (n > 0) {
        // The copy gets an array of its exact size; keeping the work buffer would take as much
        // memory as the raw block.
        b.packed.reset(new char[std::size_t(n)]);
        std::memcpy(b.packed.get(), packed, std::size_t(n));
        b.packedSize = n;
        if (b.hot && hot_.size() > hotMax_ && hot_.front() == i) {
            // Packed as one of the oldest: it goes cold at once.
            Demote(i);
        }
        // A block read again in the meantime keeps its raw bytes beside the compressed ones, and
        // TrimHot can then free them without another job.
        if (!b.hot) {
            Recycle(b.raw);
        }
    } else {
        // There is no compressed form to use. The block stays raw outside hot_, so Pack does not
        // try it again until Writable clears the mark.
        b.keepRaw = true;
        Demote(i);
    }
}

bool TextStore::Packing() const {
    // Dropped jobs count too, since their slots still have to be collected by a later Pack.
    if (worker_) {
        for (const Flight& f : flight_) {
            if (f.used) {
                return true;
            }
        }
    }
    return hot_.size() > hotMax_;
}

void TextStore::PackAll() {
    // Pack is bounded in each call, so it is repeated until no job is in flight and hot_ is within
    // its limit.
    for (;;) {
        Pack();
        if (!Packing()) {
            return;
        }
        if (worker_) {
            worker_->WaitAny();
        }
    }
}

std::size_t TextStore::PackedCount() const {
    // Counts blocks held only compressed; a hot block with both forms is not one of them.
    return std::size_t(std::count_if(blocks_.begin(), blocks_.end(),
                                     [](const Block& b) { return !b.raw && b.packed; }));
}

// --- Changes ----------------------------------------------------------------

void TextStore::Append(const char* bytes, qint64 n) {
    if (n <= 0) {
        return;
    }
    // The last block must be raw and without a compressed copy here, which OpenLast and
    // InsertBlocks see to. An empty store has no room and goes on to the fresh blocks.
    const qint64 room = blocks_.empty() ? 0 : cap_ - blocks_.back().size;
    if (n <= room) {
        Block& last = blocks_.back();
        std::memcpy(last.raw.get() + last.size, bytes, std::size_t(n));
        // No start offset depends on the size of the last block, so nothing has to be invalidated.
        last.size += n;
        size_ += n;
        return;
    }
    // Everything that can fail is allocated before the text changes.
    const qint64 rest = n - room;
    // Rounded up to whole blocks. With a capacity of 65536, room for 100 and 70000 bytes to add,
    // 69900 remain and fill one block and 4364 bytes of a second.
    const std::size_t freshCount = static_cast<std::size_t>((rest + cap_ - 1) / cap_);
    std::vector<Block> fresh(freshCount);
    for (Block& b : fresh) {
        b.raw = TakeBuffer();
    }
    Reserve(blocks_.size() + freshCount);

    qint64 done = room;
    if (done > 0) {
        Block& last = blocks_.back();
        std::memcpy(last.raw.get() + last.size, bytes, static_cast<std::size_t>(done));
        last.size += done;
    }
    for (Block& b : fresh) {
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
    // Erasing or inserting can leave a different block at the end, perhaps a cold one, and the
    // next Append or At goes straight to its raw bytes.
    OpenLast();
    Pack();
}

void TextStore::Insert(qint64 pos, const char* bytes, qint64 n) {
    if (n <= 0) {
        return;
    }
    if (blocks_.empty() || pos >= size_) {
        // Erase may just have made a cold block the last one, and Append needs it raw.
        OpenLast();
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
        std::vector<Block> upper(1);
        upper[0].raw = TakeBuffer();
        const char* whole = Writable(i);
        // With 65536 bytes in the block and an offset of 50000, the halves have 32768 each and the
        // insertion goes to offset 17232 of the upper one. An offset equal to half stays at the
        // end of the lower one.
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
        Block& b = blocks_[i];
        // Opens a gap of n bytes; the ranges may overlap, hence memmove. Later blocks now start n
        // further on, so their starts are invalidated below.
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
    // Room counts from the cut, as the tail moves out. In a full block of 65536 cut at 60000,
    // 70000 bytes fill 5536 here and 64464 in a fresh block, and the tail of 5536 follows in its
    // own.
    const qint64 room = cap_ - off;
    const qint64 first = std::min(room, n);
    const qint64 rest = n - first;
    const std::size_t freshCount = static_cast<std::size_t>((rest + cap_ - 1) / cap_);
    std::vector<Block> fresh(freshCount + (tailSize > 0 ? 1 : 0));
    for (Block& b : fresh) {
        b.raw = TakeBuffer();
    }
    char* data = Writable(i);
    // The tail must be saved before the new bytes are written over it.
    if (tailSize > 0) {
        Block& tail = fresh.back();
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
    // The last block added holds the tail, which can be very small.
    MergeAround(i + added);
}

void TextStore::Erase(qint64 from, qint64 to) {
    if (from >= to) {
        return;
    }
    const std::size_t i = Find(from);
    // The block of the last removed byte, not of `to`, which may already be the start of the next
    // block or the end of the text.
    const std::size_t j = Find(to - 1);
    const qint64 si = StartOf(i);
    const qint64 sj = StartOf(j);
    if (i == j) {
        char* data = Writable(i);
        Block& b = blocks_[i];
        const qint64 a = from - si;
        const qint64 e = to - si;
        std::memmove(data + a, data + e, static_cast<std::size_t>(b.size - e));
        b.size -= to - from;
    } else {
        // The first block is cut short, the last loses its front and those between go. With three
        // blocks of 10, erasing 4 to 25 leaves blocks of 4 and 5.
        Writable(i);
        blocks_[i].size = from - si;
        char* dj = Writable(j);
        Block& bj = blocks_[j];
        const qint64 cut = to - sj;
        std::memmove(dj, dj + cut, static_cast<std::size_t>(bj.size - cut));
        bj.size -= cut;
        EraseBlocks(i + 1, j);
        // The former block j is now i + 1. It is empty if the removal reached its end, and empty
        // blocks are not kept.
        if (blocks_[i + 1].size == 0) {
            EraseBlocks(i + 1, i + 2);
        }
    }
    size_ -= to - from;
    Invalidate(i);
    if (blocks_[i].size == 0) {
        EraseBlocks(i, i + 1);
        // With block i gone its former neighbours touch, and each may now be small enough to join
        // the other.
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
    // Appends the right block to the left one and erases it. Both callers have checked that the
    // sum fits in cap_.
    auto mergeInto = [this](std::size_t left) {
        const char* right = Raw(left + 1);
        char* data = Writable(left);
        Block& a = blocks_[left];
        const Block& b = blocks_[left + 1];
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
    // The worker goes before the blocks, and flight_ is reset with it, so no result of the old
    // text can be installed later. The swaps release the memory of the lists, and a later Pack may
    // try to start a thread again.
    worker_.reset();
    workerFailed_ = false;
    unpacker_.reset();
    packer_.reset();
    flight_ = {};
    std::vector<Block>().swap(blocks_);
    std::vector<qint64>().swap(starts_);
    std::vector<std::size_t>().swap(hot_);
    std::vector<std::unique_ptr<char[]>>().swap(spare_);
    lastLoaded_ = std::size_t(-1);
    validStarts_ = 0;
    size_ = 0;
}

// --- Reading ----------------------------------------------------------------

void TextStore::Copy(qint64 pos, qint64 n, char* out) const {
    // The range must lie within the text: past its end SpanAt gives an empty span and the loop
    // would not advance. A range over several blocks is copied one block at a time.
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
        return QByteArrayView(last.raw.get() + off, last.size - off);
    }
    const std::size_t i = Find(pos);
    // Find has just brought starts_ up to date, so it can be read directly. The view ends with the
    // block and points into its raw buffer, so a change or the block going cold ends its use.
    const qint64 off = pos - starts_[i];
    return QByteArrayView(Raw(i) + off, blocks_[i].size - off);
}

TextStore::PieceVisitor TextStore::Pieces() const {
    // The visitor refers to this store and must not outlive it. It reads the blocks in order,
    // which sets off the reading ahead, and stops with false as soon as the writer returns false.
    return [this](const PieceWriter& write) {
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            if (!write(QByteArrayView(Raw(i), blocks_[i].size))) {
                return false;
            }
        }
        return true;
    };
}
