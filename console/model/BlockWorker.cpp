/*
 * Passes each slot from Free through Queued and Working to Done under one mutex, with the codec
 * work itself done unlocked. Submit queues a slot and wakes the thread in Run, which works on it
 * and marks it Done; Poll then hands over the result size and frees the slot. The caller fills In
 * before Submit and collects the output after Poll, before submitting that slot again.
 */
#include "console/model/BlockWorker.h"

#include "console/model/BlockSummary.h"
#include "platform/system/Thread.h"

BlockWorker::BlockWorker(qsizetype bufferBytes, qsizetype blockBytes)
    : bufferBytes_(bufferBytes), packer_(blockBytes) {
    for (Slot& s : slots_) {
        s.in.reset(new char[std::size_t(bufferBytes)]);
        s.out = std::make_shared_for_overwrite<char[]>(std::size_t(bufferBytes));
    }
    thread_ = platform::StartThread("konsola-pack", [this] { Run(); });
}

BlockWorker::~BlockWorker() {
    {
        // Set under the lock, or the worker could miss the wake-up between testing stop_ and going
        // to sleep.
        std::lock_guard lock(m_);
        stop_ = true;
    }
    work_.notify_all();
    thread_.reset();
}

int BlockWorker::FreeSlot() const {
    std::lock_guard lock(m_);
    for (int i = 0; i < kSlots; ++i) {
        if (slots_[std::size_t(i)].state == State::Free) {
            return i;
        }
    }
    return -1;
}

void BlockWorker::Submit(int slot, Job job, qsizetype n) {
    {
        std::lock_guard lock(m_);
        Slot& s = slots_[std::size_t(slot)];
        s.job = job;
        s.n = n;
        // Orders by submission, not index: slot 2 submitted fifth runs before slot 0 submitted
        // sixth.
        s.order = ++submitted_;
        s.state = State::Queued;
    }
    work_.notify_one();
}

bool BlockWorker::Poll(int slot, qsizetype* result) {
    std::lock_guard lock(m_);
    Slot& s = slots_[std::size_t(slot)];
    if (s.state != State::Done) {
        return false;
    }
    *result = s.result;
    s.state = State::Free;
    return true;
}

bool BlockWorker::TakeBack(int slot) {
    std::lock_guard lock(m_);
    Slot& s = slots_[std::size_t(slot)];
    // A Done slot is refused too: it becomes free only through Poll.
    if (s.state != State::Queued) {
        return false;
    }
    s.state = State::Free;
    return true;
}

void BlockWorker::WaitAny() {
    std::unique_lock lock(m_);
    done_.wait(lock, [&] {
        bool submitted = false;
        for (const Slot& s : slots_) {
            if (s.state == State::Done) {
                return true;
            }
            submitted = submitted || s.state != State::Free;
        }
        // With every slot free, nothing would ever signal done_.
        return !submitted;
    });
}

void BlockWorker::Run() {
    std::unique_lock lock(m_);
    for (;;) {
        Slot* next = nullptr;
        work_.wait(lock, [&] {
            next = nullptr;
            for (Slot& s : slots_) {
                if (s.state == State::Queued && (next == nullptr || s.order < next->order)) {
                    next = &s;
                }
            }
            return stop_ || next != nullptr;
        });
        // Stopping comes before queued slots, which are dropped unstarted.
        if (stop_) {
            return;
        }
        next->state = State::Working;
        // While unlocked, the Working state keeps FreeSlot and TakeBack from giving this slot
        // away.
        lock.unlock();
        const qsizetype result = Work(*next);
        lock.lock();
        next->result = result;
        next->state = State::Done;
        done_.notify_all();
    }
}

qsizetype BlockWorker::Work(Slot& slot) {
    if (slot.job == Job::Pack) {
        slot.packed.reset();  // a result nobody took
        const qsizetype n = packer_.Compress(slot.in.get(), slot.n, slot.out.get(), bufferBytes_);
        if (n > 0) {
            slot.packed = blocksummary::Packed(slot.out.get(), n, slot.in.get(), slot.n);
        }
        return n;
    }
    return unpacker_.Decompress(slot.in.get(), slot.n, slot.out.get(), bufferBytes_);
}
