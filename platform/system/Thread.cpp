/*
 * Runs a body on a system thread that is held at a gate until its object is fully built. The
 * constructor starts the thread in Run, which sleeps on gate_; AfterConstruction or the destructor
 * opens the gate through Release, and only the first release counts. m_ guards the gate's flags
 * and the kept error message, while joinM_ lets one caller at a time join.
 */
#include "platform/system/Thread.h"

#include <pthread.h>

#include <exception>

#include "platform/system/Exception.h"
#include "platform/system/ThreadTesting.h"

namespace platform {

void NameThisThread(const char* name) {
    (void)::pthread_setname_np(::pthread_self(), name);
}

namespace {

class BodyThread final : public TThread {
public:
    BodyThread(const char* name, std::function<void()> body)
        : TThread(false), name_(name), body_(std::move(body)) {}
    // Waits here because Execute reads name_ and body_, which are gone by the time the base
    // destructor joins.
    ~BodyThread() override { WaitFor(); }

protected:
    void Execute() override {
        NameThisThread(name_);
        body_();
    }

private:
    const char* const name_;
    const std::function<void()> body_;
};

}  // namespace

std::unique_ptr<TThread> StartThread(const char* name, std::function<void()> body) {
    return MakeThread<BodyThread>(name, std::move(body));
}

TThread::TThread(bool CreateSuspended) : createSuspended_(CreateSuspended) {
    const int error = StartSystemThread(thread_, [this] { Run(); });
    if (error != 0) {
        throw Exception(Format("Thread creation error: %s", SystemErrorText(error)));
    }
}

TThread::~TThread() {
    Release(false);  // a thread that never ran ends without running Execute()
    std::lock_guard join(joinM_);
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TThread::Run() {
    {
        std::unique_lock lock(m_);
        // Without this wait, Execute could be called before the derived part of the object exists.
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
        std::lock_guard lock(m_);
        if (!released_) {
            return;  // suspended: nothing runs that could end
        }
    }
    // A second caller blocks here until the first has joined, then finds the thread no longer
    // joinable.
    std::lock_guard join(joinM_);
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace platform
