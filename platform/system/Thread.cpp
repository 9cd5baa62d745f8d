/*
 * Runs a thread that starts in the constructor but waits at a gate until it is released. The first
 * release decides whether it goes on to Execute() or ends at once; m_ guards that decision. Naming
 * the calling thread and forcing a creation error stand apart from this.
 */
#include "platform/system/Thread.h"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <system_error>

#include "platform/system/Exception.h"

namespace platform {

namespace {
std::atomic<int> forcedCreationError{0};
}  // namespace

ThreadCreationFailure::ThreadCreationFailure(int error) {
    forcedCreationError.store(error);
}

ThreadCreationFailure::~ThreadCreationFailure() {
    forcedCreationError.store(0);
}

void NameThisThread(const char* name) {
    (void)::pthread_setname_np(::pthread_self(), name);
}

TThread::TThread(bool CreateSuspended) : createSuspended_(CreateSuspended) {
    int error = forcedCreationError.load();
    if (error == 0) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error& e) {
            error = e.code().value();
        }
    }
    if (error != 0) {
        throw Exception(Format("Thread creation error: %s", SystemErrorText(error)));
    }
}

TThread::~TThread() {
    Release(false);  // a thread that never ran ends without running Execute()
    // joinM_ lets one caller at a time test and join; a second one then finds the thread no longer
    // joinable.
    std::lock_guard join(joinM_);
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TThread::Run() {
    {
        std::unique_lock lock(m_);
        gate_.wait(lock, [this] { return released_; });
        if (!run_) {
            return;
        }
    }
    try {
        Execute();
    } catch (const std::exception& e) {
        std::lock_guard lock(m_);
        fatal_ = MessageOf(e);
    }
}

void TThread::Release(bool run) {
    std::lock_guard lock(m_);
    // Once released, the decision stands: the destructor's Release(false) cannot stop a thread
    // already let run.
    if (released_) {
        return;
    }
    released_ = true;
    run_ = run;
    gate_.notify_all();
}

void TThread::AfterConstruction() {
    if (!createSuspended_) {
        Release(true);
    }
}

void TThread::WaitFor() {
    {
        // m_ is given up before the join, since Run() needs it to pass the gate and to store an
        // error.
        std::lock_guard lock(m_);
        if (!released_) {
            return;  // suspended: nothing runs that could end
        }
    }
    std::lock_guard join(joinM_);
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace platform
