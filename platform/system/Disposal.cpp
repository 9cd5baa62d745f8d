/*
 * Moves the freeing of large objects off the caller's thread: Discard queues them, and Run takes
 * the whole queue at once, frees it and trims the heap, while WaitIdle watches the shared state
 * under m_.
 */
#include "platform/system/Disposal.h"

#include <malloc.h>

#include "platform/system/Exception.h"
#include "platform/system/Thread.h"

namespace platform {

void TrimHeap() {
    ::malloc_trim(0);
}

Disposal::Disposal() = default;

Disposal::~Disposal() {
    {
        std::lock_guard lock(m_);
        ending_ = true;
        wake_.notify_all();
    }
    thread_.reset();
    queue_.clear();
}

void Disposal::Discard(std::shared_ptr<void> garbage) {
    if (!thread_) {
        try {
            thread_ = StartThread("konsola-free", [this] { Run(); });
        } catch (const Exception&) {
            garbage.reset();  // no thread: freed here
            TrimHeap();
            return;
        }
    }
    std::lock_guard lock(m_);
    queue_.push_back(std::move(garbage));
    wake_.notify_all();
}

void Disposal::WaitIdle() {
    std::unique_lock lock(m_);
    idle_.wait(lock, [this] { return (queue_.empty() && !busy_) || !thread_; });
}

void Disposal::Run() {
    std::unique_lock lock(m_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;  // ending, nothing left
        }
        std::deque<std::shared_ptr<void>> batch;
        batch.swap(queue_);
        // Set before the lock is released: the queue is already empty while the batch still lives,
        // and WaitIdle would otherwise return too early.
        busy_ = true;
        lock.unlock();
        // Destructors run without the lock, so Discard need not wait for them, and before the
        // trim, which can return only freed memory.
        batch.clear();
        TrimHeap();
        lock.lock();
        busy_ = false;
        idle_.notify_all();
    }
}

}  // namespace platform
