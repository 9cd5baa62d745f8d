#include "serial/PortOpener.h"

#include "platform/system/Exception.h"
#include "platform/system/Thread.h"

namespace serial {

using namespace platform;

// A call posted to the mailbox runs only while the mailbox, and so the
// opener, is there.
PortOpener::PortOpener(std::function<void(Outcome&)> done)
    : done_(std::move(done)), toThisThread_(mailbox_.MakeSender()) {}

PortOpener::~PortOpener() {
    Stop();
}

void PortOpener::Work() {
    std::unique_lock lock(m_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || job_.has_value(); });
        if (stopping_) {
            return;
        }
        const QByteArray path = *job_;
        const int lookMs = lookMs_;
        const qint64 lockFillGraceMs = lockFillGraceMs_;
        job_.reset();
        lock.unlock();
        Outcome outcome = Attempt(path, lookMs, lockFillGraceMs);
        lock.lock();
        outcome_ = std::move(outcome);  // Stop closes it when it is not taken
        if (stopping_) {
            return;
        }
        toThisThread_.Post([this] { Deliver(); });
    }
}

PortOpener::Outcome PortOpener::Attempt(const QByteArray& path, int lookMs,
                                        qint64 lockFillGraceMs) {
    Outcome outcome;
    outcome.path = path;
    outcome.details.lookMs = lookMs;
    outcome.details.lockFillGraceMs = lockFillGraceMs;
    outcome.handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, &outcome.details);
    if (outcome.handle == INVALID_HANDLE_VALUE) {
        outcome.failure = WhyOpenFailed(path, GetLastError(), outcome.details);
    }
    return outcome;
}

void PortOpener::Start(const QByteArray& path, int lookMs, qint64 lockFillGraceMs) {
    busy_ = true;
    if (worker_ == nullptr) {
        try {
            worker_ = StartThread("konsola-open", [this] { Work(); });
        } catch (const Exception&) {
            // No thread to be had: this one opens, as it would have to wait
            // for the outcome anyway.
        }
    }
    if (worker_ != nullptr) {
        std::lock_guard lock(m_);
        job_ = path;
        lookMs_ = lookMs;
        lockFillGraceMs_ = lockFillGraceMs;
        changed_.notify_all();
        return;
    }
    Outcome outcome = Attempt(path, lookMs, lockFillGraceMs);
    {
        std::lock_guard lock(m_);
        outcome_ = std::move(outcome);
    }
    toThisThread_.Post([this] { Deliver(); });  // once control is back, as from the thread
}

void PortOpener::Deliver() {
    std::optional<Outcome> outcome;
    {
        std::lock_guard lock(m_);
        if (stopping_ || !outcome_.has_value()) {
            return;
        }
        outcome.swap(outcome_);
    }
    busy_ = false;
    done_(*outcome);
}

void PortOpener::Stop() {
    {
        std::lock_guard lock(m_);
        stopping_ = true;
        job_.reset();
        changed_.notify_all();
    }
    worker_.reset();  // waits for an open under way
    std::lock_guard lock(m_);
    if (outcome_.has_value() && outcome_->handle != INVALID_HANDLE_VALUE) {
        CloseHandle(outcome_->handle);
    }
    outcome_.reset();
    busy_ = false;
}

}  // namespace serial
