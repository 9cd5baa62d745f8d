#include "platform/system/HandOver.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <system_error>

#include "platform/system/CatchPoint.h"

namespace platform {

UiHandOver::UiHandOver() : uiThread_(QThread::currentThread()) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    notifier_ = std::make_unique<QSocketNotifier>(wake_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { Serve(); });
}

UiHandOver::~UiHandOver() {
    Cancel();
    notifier_.reset();
    ::close(wake_);
}

bool UiHandOver::Cancelled() const {
    std::lock_guard lock(m_);
    return cancelled_;
}

void UiHandOver::Cancel() {
    std::unique_lock lock(m_);
    cancelled_ = true;
    cv_.notify_all();
    if (QThread::currentThread() != uiThread_) {
        // From another thread: let a call that is running finish.
        cv_.wait(lock, [this] { return slot_ != Slot::Running; });
    }
}

bool UiHandOver::SendCall(void (*fn)(void*), void* arg) {
    if (QThread::currentThread() == uiThread_) {
        if (Cancelled()) {
            return false;
        }
        fn(arg);
        return true;
    }
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return cancelled_ || slot_ == Slot::Free; });
    if (cancelled_) {
        return false;
    }
    slot_ = Slot::Pending;
    fn_ = fn;
    arg_ = arg;
    // Wake the UI thread with the lock released, so that it does not wake
    // only to wait for the lock.
    lock.unlock();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(wake_, &one, sizeof one);
    lock.lock();
    // A call taken back before it ran, or one that has run.
    cv_.wait(lock,
             [this] { return slot_ == Slot::Done || (cancelled_ && slot_ == Slot::Pending); });
    const bool ran = slot_ == Slot::Done;
    slot_ = Slot::Free;
    fn_ = nullptr;
    arg_ = nullptr;
    lock.unlock();
    cv_.notify_all();  // another sender may take the slot (no system call when none waits)
    return ran;
}

void UiHandOver::Serve() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof count);
    void (*fn)(void*) = nullptr;
    void* arg = nullptr;
    {
        std::lock_guard lock(m_);
        if (slot_ != Slot::Pending || cancelled_) {
            return;
        }
        slot_ = Slot::Running;
        fn = fn_;
        arg = arg_;
    }
    // The sender is released first, also when the call raises; the error is
    // then shown here, so that it never leaves the notifier's slot.
    std::exception_ptr raised;
    try {
        fn(arg);
    } catch (...) {
        raised = std::current_exception();
    }
    {
        std::lock_guard lock(m_);
        slot_ = Slot::Done;
    }
    cv_.notify_all();  // outside the lock: the sender runs at once
    if (raised) {
        Guard([&] { std::rethrow_exception(raised); });
    }
}

}  // namespace platform
