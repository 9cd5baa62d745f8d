#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The one way work on another thread hands something back to the UI thread
// (or to any thread with an event loop): a job's end, an open that has been
// answered, a search's result.
//
// A Mailbox lives on the thread that receives. Other threads post calls to
// it through a Sender, which they may keep as long as they like: a call
// posted once the mailbox has gone is dropped. The calls run on the
// mailbox's thread, in the order they were posted, each under its own catch
// point (platform::Guard), from Qt's event loop as a queued call would.
//
// Why it is built so, and why the thread sanitizer can follow it: Qt is not
// built with the sanitizer, so the locks under which a queued call
// (QMetaObject::invokeMethod, a queued signal) carries its data from one
// thread to another are invisible to it. So the calls go through a queue of
// our own under a std::mutex, which it sees, and Qt carries only a wake-up
// without data (the invokable Deliver, by name), whose receiver is the
// mailbox itself, made before any sender. The mutex orders everything the
// posting thread did before Post before what the call does.
namespace platform {

class Mailbox : public QObject {
    Q_OBJECT
public:
    using Call = std::function<void()>;

    // What a thread posts through. Copyable; outlives the mailbox safely.
    class Sender {
    public:
        Sender() = default;
        // Queues call for the mailbox's thread; false (and the call
        // dropped) when the mailbox has gone.
        bool Post(Call call) const;

    private:
        friend class Mailbox;
        struct State;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    explicit Mailbox(QObject* parent = nullptr);
    // Calls not yet run are dropped; senders' later posts are too.
    ~Mailbox() override;
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    Sender MakeSender() const { return Sender(state_); }

    // Runs the calls posted so far, now (tests, and a window that must have
    // them before it goes on).
    void DeliverNow() { Deliver(); }

private:
    Q_INVOKABLE void Deliver();

    std::shared_ptr<Sender::State> state_;
};

struct Mailbox::Sender::State {
    std::mutex m;
    Mailbox* box = nullptr;  // by m; nullptr once the mailbox has gone
    std::deque<Call> calls;  // by m
    bool woken = false;      // by m: a wake-up is on its way
};

}  // namespace platform
