#include "platform/system/Mailbox.h"

#include <utility>

#include "platform/system/CatchPoint.h"

namespace platform {

bool Mailbox::Sender::Post(Call call) const {
    if (!state_) {
        return false;
    }
    const std::lock_guard<std::mutex> lock(state_->m);
    if (state_->box == nullptr) {
        return false;
    }
    state_->calls.push_back(std::move(call));
    if (!state_->woken) {
        state_->woken = true;
        // By name: Qt carries no data of ours, only the receiver (see the
        // header). Under the lock, so the mailbox cannot go meanwhile; a
        // wake-up still queued when it goes is removed with it.
        QMetaObject::invokeMethod(state_->box, "Deliver", Qt::QueuedConnection);
    }
    return true;
}

Mailbox::Mailbox(QObject* parent) : QObject(parent), state_(std::make_shared<Sender::State>()) {
    state_->box = this;
}

Mailbox::~Mailbox() {
    std::deque<Call> dropped;
    {
        const std::lock_guard<std::mutex> lock(state_->m);
        state_->box = nullptr;
        dropped.swap(state_->calls);
    }
    // The dropped calls' captures go outside the lock.
}

void Mailbox::Deliver() {
    // A call may end the mailbox's owner, and the mailbox with it: the rest
    // are then dropped, as the destructor promises.
    const std::shared_ptr<Sender::State> state = state_;
    std::deque<Call> calls;
    {
        const std::lock_guard<std::mutex> lock(state->m);
        state->woken = false;
        calls.swap(state->calls);
    }
    for (Call& call : calls) {
        {
            const std::lock_guard<std::mutex> lock(state->m);
            if (state->box == nullptr) {
                return;
            }
        }
        Guard(call);
    }
}

}  // namespace platform
