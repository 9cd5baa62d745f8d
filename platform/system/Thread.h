#pragma once

#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// The thread class: a derived class overrides Execute(), the thread's body.
namespace platform {

class TThread {
public:
    // Creates the system thread, held until the object is fully built (see
    // AfterConstruction). Raises "Thread creation error: %s" with the system's
    // text when the system cannot create it.
    explicit TThread(bool CreateSuspended);
    // Waits for the thread to end. A derived class whose Execute() can still
    // be running must make it end, and wait for it, in its own destructor.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Lets the thread run unless it was created suspended. Called once the
    // most derived constructor has finished (MakeThread does it).
    void AfterConstruction();

    // Waits until Execute() has returned.
    void WaitFor();

    // What tests reach inside (ThreadTesting.h).
    struct Testing;

protected:
    // The thread's body. An error that escapes it ends the thread, and its
    // message is kept.
    virtual void Execute() = 0;

private:
    void Run();
    void Release(bool run);

    bool createSuspended_;
    mutable std::mutex m_;
    std::condition_variable gate_;
    bool released_ = false;
    bool run_ = false;
    std::mutex joinM_;
    QString fatal_;       // the message of an error that escaped Execute(), by m_
    std::thread thread_;  // last: starts once everything above is built
};

// Constructs a thread object and lets it run (unless created suspended).
// Names the calling thread (at most 15 bytes), as `top -H`, `ps -L` and the
// debugger show it.
void NameThisThread(const char* name);

template <class T, class... Args>
std::unique_ptr<T> MakeThread(Args&&... args) {
    auto thread = std::make_unique<T>(std::forward<Args>(args)...);
    thread->AfterConstruction();
    return thread;
}

// Runs body on a thread of its own, named name (NameThisThread), from now
// on; the thread is waited for when the object goes, so whatever body uses
// must be told to end first. Raises as TThread does when the system cannot
// make the thread.
std::unique_ptr<TThread> StartThread(const char* name, std::function<void()> body);

}  // namespace platform
