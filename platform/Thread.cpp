/*
 * Starts a POSIX thread in the constructor but holds it at a gate until Release() decides whether
 * it runs Execute() or ends at once. The first decision stands. Execute()'s standard exceptions
 * are kept as a message for FatalException(), and the destructor opens the gate if needed before
 * joining.
 */
#include "Thread.h"

#include <exception>

#include "platform/Comm.h"
#include "platform/Exception.h"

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

TThread::TThread(bool CreateSuspended) : createSuspended_(CreateSuspended) {
    int error = forcedCreationError.load();
    if (error == 0) {
        // pthread_create returns its error number instead of setting errno, so a forced number
        // takes the same path.
        error = ::pthread_create(&thread_, nullptr, &TThread::Entry, this);
    }
    if (error != 0) {
        throw Exception(Format("Thread creation error: %s", SystemErrorText(error)));
    }
}

TThread::~TThread() {
    Release(false);  // a thread that never ran ends without running Execute()
    WaitFor();
}

void* TThread::Entry(void* self) {
    auto* t = static_cast<TThread*>(self);
    {
        std::unique_lock lock(t->m_);
        t->gate_.wait(lock, [t] { return t->released_; });
        if (!t->run_) {
            t->finished_.store(true);
            return nullptr;
        }
    }
    try {
        t->Execute();
    } catch (const std::exception& e) {
        const auto* own = dynamic_cast<const Exception*>(&e);
        std::lock_guard lock(t->m_);
        t->fatal_ = own != nullptr ? own->Message() : QString::fromLocal8Bit(e.what());
    }
    t->finished_.store(true);
    return nullptr;
}

void TThread::Release(bool run) {
    std::lock_guard lock(m_);
    if (released_) {
        return;
    }
    released_ = true;
    run_ = run;
    gate_.notify_all();
}

void TThread::AfterConstruction() {
    // Opening the gate here, not in the constructor, keeps Execute() from being called before the
    // derived object is built.
    if (!createSuspended_) {
        Release(true);
    }
}

void TThread::Resume() {
    Release(true);
}

void TThread::WaitFor() {
    {
        std::lock_guard lock(m_);
        if (!released_) {
            return;  // suspended: nothing runs that could end
        }
    }
    // A separate mutex lets one caller join while others wait. Holding m_ would deadlock with a
    // thread that needs it at the gate or to store fatal_.
    std::lock_guard join(joinM_);
    if (!joined_) {
        ::pthread_join(thread_, nullptr);
        joined_ = true;
    }
}

QString TThread::FatalException() const {
    std::lock_guard lock(m_);
    return fatal_;
}

}  // namespace platform
