#include "serial/PortOpener.h"

#include "platform/system/Exception.h"
#include "platform/system/Thread.h"

namespace serial {

using namespace platform;

// Runs the opener's opens one after another until it stops.
class PortOpener::Worker : public TThread {
public:
    explicit Worker(PortOpener& opener) : TThread(false), opener_(opener) {}
    // The opener has told it to stop.
    ~Worker() override { WaitFor(); }

protected:
    void Execute() override {
        NameThisThread("konsola-open");
        PortOpener& o = opener_;
        std::unique_lock lock(o.m_);
        for (;;) {
            o.changed_.wait(lock, [&] { return o.stopping_ || o.job_.has_value(); });
            if (o.stopping_) {
                return;
            }
            const QByteArray path = *o.job_;
            const int lookMs = o.lookMs_;
            const qint64 lockFillGraceMs = o.lockFillGraceMs_;
            o.job_.reset();
            lock.unlock();
            Outcome outcome = Attempt(path, lookMs, lockFillGraceMs);
            lock.lock();
            o.outcome_ = std::move(outcome);  // Stop closes it when it is not taken
            if (o.stopping_) {
                return;
            }
            o.toThisThread_.Post([&o] { o.Deliver(); });
        }
    }

private:
    PortOpener& opener_;
};

// A call posted to the mailbox runs only while the mailbox, and so the
// opener, is there.
PortOpener::PortOpener(std::function<void(Outcome&)> done)
    : done_(std::move(done)), toThisThread_(mailbox_.MakeSender()) {}

PortOpener::~PortOpener() {
    Stop();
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
            worker_ = MakeThread<Worker>(*this);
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
