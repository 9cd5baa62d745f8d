#pragma once

#include <QByteArray>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/system/Comm.h"
#include "platform/system/Mailbox.h"
#include "platform/system/PortProblem.h"

namespace platform {
class TThread;
}

// Opening a serial device away from the UI thread: CreateFileA, with its
// look for other programs that have the device open (which may take up to
// its deadline), and, when it fails, why (WhyOpenFailed, from what the open
// found), run on a thread of the opener's own, "konsola-open". The outcome
// comes back on the thread that made the opener, through its event loop:
// the outcome waits under the opener's lock, and the opener's mailbox
// (platform::Mailbox) has that thread take it.
namespace serial {

class PortOpener {
public:
    struct Outcome {
        QByteArray path;
        platform::HANDLE handle = platform::INVALID_HANDLE_VALUE;
        platform::OpenDetails details;
        std::optional<platform::PortFailure> failure;  // when the open failed
    };

    // done gets each outcome, on this thread.
    explicit PortOpener(std::function<void(Outcome&)> done);
    // Stop().
    ~PortOpener();
    PortOpener(const PortOpener&) = delete;
    PortOpener& operator=(const PortOpener&) = delete;

    // Starts opening path exclusively for reading and writing, the look for
    // other openers taking at most lookMs, an empty lock counting as being
    // made for lockFillGraceMs (OpenDetails). Only while none is under way.
    void Start(const QByteArray& path, int lookMs, qint64 lockFillGraceMs);
    // An open is under way: started, and its outcome not yet given to done.
    bool Busy() const { return busy_; }

    // Waits for an open under way and closes what it opened; done is not
    // called again. Any thread but the opener's; at most as long as an open
    // takes.
    void Stop();

private:
    // The thread's body: the opens one after another, until Stop.
    void Work();
    static Outcome Attempt(const QByteArray& path, int lookMs, qint64 lockFillGraceMs);
    // On this thread, once the worker has an outcome.
    void Deliver();

    std::function<void(Outcome&)> done_;
    platform::Mailbox mailbox_;  // has this thread take an outcome, Deliver
    platform::Mailbox::Sender toThisThread_;
    bool busy_ = false;

    std::mutex m_;
    std::condition_variable changed_;
    std::optional<QByteArray> job_;   // path to open; by m_
    int lookMs_ = 0;                  // by m_
    qint64 lockFillGraceMs_ = 0;      // by m_
    std::optional<Outcome> outcome_;  // the worker's, not yet delivered; by m_
    bool stopping_ = false;           // by m_

    std::unique_ptr<platform::TThread> worker_;  // made at the first Start
};

}  // namespace serial
