#pragma once

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>

#include "console/model/FindTesting.h"

namespace testsupport {

// Holds the find threads (Finder) before the ranges of searches and counts
// from a number on, through the seam findtesting::beforeRange, so that what
// a test does meanwhile happens while they are under way. A finder numbers
// its searches and counts together from 1 in the order they are started
// (ConsoleFind: a search, then the count after its match). Like every
// seam's scope it is made before the threads it holds and goes once they are
// quiet: make it before the finder (the console) it is for.
class FindGate {
public:
    FindGate()
        : scope_(findtesting::beforeRange, [this](std::uint64_t search) { Arrive(search); }) {}
    // Lets every thread go, and waits until none is inside.
    ~FindGate() {
        std::unique_lock lock(m_);
        from_ = kNone;
        changed_.notify_all();
        changed_.wait(lock, [this] { return inside_ == 0; });
    }
    FindGate(const FindGate&) = delete;
    FindGate& operator=(const FindGate&) = delete;

    // Holds the ranges of the searches and counts numbered `from` or later.
    void Hold(std::uint64_t from) {
        std::lock_guard lock(m_);
        from_ = from;
    }
    // Lets the held threads go, and holds no more.
    void Release() {
        std::lock_guard lock(m_);
        from_ = kNone;
        changed_.notify_all();
    }
    // Waits until a thread is held before a range of that search.
    void WaitHeld(std::uint64_t search) {
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return held_.count(search) > 0; });
    }

private:
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

    void Arrive(std::uint64_t search) {
        std::unique_lock lock(m_);
        ++inside_;
        while (search >= from_) {
            held_.insert(search);
            changed_.notify_all();
            changed_.wait(lock);
        }
        --inside_;
        changed_.notify_all();
    }

    std::mutex m_;
    std::condition_variable changed_;
    std::uint64_t from_ = kNone;    // by m_
    std::set<std::uint64_t> held_;  // by m_: searches a thread was held at
    int inside_ = 0;                // by m_
    platform::Hook<void(std::uint64_t)>::Scope scope_;
};

}  // namespace testsupport
