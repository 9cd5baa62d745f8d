#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace platform {

class TThread;

// Frees large structures on a thread of its own, so that whoever lets go of
// them (the UI thread clearing a month of text) does not wait for it, and
// gives the freed memory back to the system afterwards: glibc keeps freed
// blocks below its mmap threshold in the heap until it is trimmed.
//
// The thread starts with the first Discard and ends with the object, which
// frees what is still queued first.
class Disposal {
public:
    Disposal();
    ~Disposal();
    Disposal(const Disposal&) = delete;
    Disposal& operator=(const Disposal&) = delete;

    // Hands garbage over: it is destroyed on the thread. When no thread can
    // be had, it is destroyed here and now.
    void Discard(std::shared_ptr<void> garbage);
    template <class T>
    void Discard(T&& garbage) {
        Discard(std::shared_ptr<void>(std::make_shared<std::decay_t<T>>(std::forward<T>(garbage))));
    }

    // Waits until everything handed over so far is freed and the memory
    // trimmed (for benchmarks and tests).
    void WaitIdle();

private:
    // The thread's body: frees and trims until the object goes.
    void Run();

    std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::shared_ptr<void>> queue_;  // by m_
    bool busy_ = false;                        // by m_: freeing outside the lock
    bool ending_ = false;                      // by m_
    std::unique_ptr<TThread> thread_;          // made and reset on the owner's thread
};

// Gives memory that the heap holds free back to the system.
void TrimHeap();

}  // namespace platform
