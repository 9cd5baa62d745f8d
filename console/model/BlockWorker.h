#pragma once

#include <QtGlobal>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "console/model/BlockCodec.h"

namespace platform {
class TThread;
}

// Compresses and decompresses blocks of the console's text on a thread of
// its own, so that the UI thread only copies bytes in and out.
//
// The work goes through a few slots, each with an input and an output buffer.
// The UI thread fills a slot's input and submits it; the worker takes the
// oldest submitted slot, and from then on only the worker touches that slot's
// buffers until it has marked it done. The text itself is never shared with
// the worker: a result the store no longer wants by the time it comes (a
// block it has decompressed itself meanwhile) is simply ignored.
//
// What the worker works with (slots, buffers, codec contexts) is made on the
// thread that makes the worker. The worker allocates one thing: each Pack's
// result, a buffer of its exact size (TakePacked), which it makes on purpose
// in its own thread's heap arena. Destroying the worker waits at most for
// the one block it is working on.
//
// All member functions are for the thread that made the worker.
class BlockWorker {
public:
    static constexpr int kSlots = 4;

    enum class Job : unsigned char { Pack, Unpack };

    // bufferBytes: the size of each slot buffer, enough for a block and for
    // a block compressed. Raises platform::Exception when no thread can be
    // made.
    BlockWorker(qsizetype bufferBytes, qsizetype blockBytes);
    ~BlockWorker();
    BlockWorker(const BlockWorker&) = delete;
    BlockWorker& operator=(const BlockWorker&) = delete;

    // A slot that is neither submitted nor done, or -1.
    int FreeSlot() const;

    // A slot's buffers. The caller may use them while the slot is free, and
    // read Out once the slot has come back through Poll; it may
    // swap Out for another buffer of the same size.
    char* In(int slot) { return slots_[std::size_t(slot)].in.get(); }
    std::shared_ptr<char[]>& Out(int slot) { return slots_[std::size_t(slot)].out; }
    // A Pack's result, once the slot has come back through Poll: the
    // compressed bytes and their summary (BlockSummary.h) in a buffer of
    // their exact size, allocated on the worker's thread (so in its heap arena: giving a month of
    // them back to the system after a Clear then never holds up the UI thread's allocations); empty
    // when compressing did not shrink the block.
    std::shared_ptr<char[]> TakePacked(int slot) {
        return std::move(slots_[std::size_t(slot)].packed);
    }

    // Submits a free slot: Pack compresses the n input bytes (the result is
    // the compressed size, 0 when compressing did not shrink them); Unpack
    // decompresses them (the result is the size of the original).
    void Submit(int slot, Job job, qsizetype n);

    // When the slot's work is done: true with its result, and the slot is
    // free again.
    bool Poll(int slot, qsizetype* result);
    // Takes the slot back when its work has not started (true); the slot is
    // free then.
    bool TakeBack(int slot);
    // Waits until some submitted slot is done (none submitted: returns).
    void WaitAny();

private:
    enum class State : unsigned char { Free, Queued, Working, Done };
    struct Slot {
        std::unique_ptr<char[]> in;
        std::shared_ptr<char[]> out;
        std::shared_ptr<char[]> packed;  // a Pack's result, see TakePacked
        State state = State::Free;       // guarded by m_
        Job job = Job::Pack;
        qsizetype n = 0;
        qsizetype result = 0;
        std::uint64_t order = 0;
    };

    void Run();
    qsizetype Work(Slot& slot);

    const qsizetype bufferBytes_;
    std::array<Slot, kSlots> slots_;
    blockcodec::Compressor packer_;
    blockcodec::Decompressor unpacker_;
    mutable std::mutex m_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::uint64_t submitted_ = 0;  // guarded by m_
    bool stop_ = false;            // guarded by m_
    std::unique_ptr<platform::TThread> thread_;
};
