#pragma once

#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

class QSocketNotifier;

// The synchronous hand-over of a call to the UI thread: a worker thread asks
// the UI thread to run a function and waits until it has run. The call is
// served by whatever event loop the UI thread is in (the main loop, a modal
// dialog's loop, a message box), between two events.
//
// A call needs no heap memory: it travels in one fixed slot, and a counter
// file descriptor (eventfd) wakes the UI thread's event loop. Callers from
// several threads take turns.
namespace platform {

class UiHandOver {
public:
    // Constructed on the UI thread; the calls run on that thread.
    UiHandOver();
    // Cancels; every sender must have returned before it is destroyed.
    ~UiHandOver();
    UiHandOver(const UiHandOver&) = delete;
    UiHandOver& operator=(const UiHandOver&) = delete;

    // Runs f() on the UI thread and waits until it has returned. False, with
    // f not run, once Cancel() has been called. What f raises is shown on
    // the UI thread (ShowException, CatchPoint.h) once the sender has been
    // released, and Send returns true: f has run. Called on the UI thread
    // itself, it runs f() at once, and what f raises goes to the caller.
    template <class F>
    bool Send(F& f) {
        return SendCall(&Invoke<F>, &f);
    }

    // Releases every waiting sender and refuses all further calls. A call
    // already running on the UI thread finishes first. After Cancel()
    // returns on the UI thread, no call of this hand-over runs again.
    void Cancel();
    bool Cancelled() const;

    // What tests reach inside (HandOverTesting.h).
    struct Testing;

private:
    template <class F>
    static void Invoke(void* f) {
        (*static_cast<F*>(f))();
    }
    bool SendCall(void (*fn)(void*), void* arg);
    void Serve();

    enum class Slot { Free, Pending, Running, Done };

    QThread* uiThread_;
    int wake_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    Slot slot_ = Slot::Free;
    void (*fn_)(void*) = nullptr;
    void* arg_ = nullptr;
    bool cancelled_ = false;
};

}  // namespace platform
