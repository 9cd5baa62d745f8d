#include "serial/PortOpener.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>

#include "platform/system/CatchPoint.h"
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
            o.Wake();
        }
    }

private:
    PortOpener& opener_;
};

PortOpener::PortOpener(std::function<void(Outcome&)> done)
    : done_(std::move(done)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    deliver_.setSingleShot(true);
    deliver_.setInterval(0);
    QObject::connect(&deliver_, &QTimer::timeout, [this] { Guard([this] { Deliver(); }); });
    if (wake_ >= 0) {
        notifier_ = std::make_unique<QSocketNotifier>(wake_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
            std::uint64_t count = 0;
            (void)!::read(wake_, &count, sizeof count);
            Guard([this] { Deliver(); });
        });
    }
}

PortOpener::~PortOpener() {
    Stop();
    notifier_.reset();
    if (wake_ >= 0) {
        ::close(wake_);
    }
}

void PortOpener::Wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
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
    if (worker_ == nullptr && wake_ >= 0) {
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
    deliver_.start();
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
