#pragma once

#include <memory>

class QSocketNotifier;

// Ending on the signals with which a session or a terminal asks a program to
// go: SIGTERM (logout, shutdown, `kill`), SIGHUP (the terminal the program was
// started from has gone) and SIGINT (Ctrl+C in that terminal). Each ends the
// program the way its own Exit does: QCoreApplication::exit(0) on the UI
// thread, so the loops end, the windows are destroyed (the main window shuts
// the serial connection down, which gives the line its settings back and
// releases the port) and the exit code is 0.
//
// A signal that the program was started with ignored (nohup ignores SIGHUP, a
// shell without job control ignores SIGINT for background programs) stays
// ignored.
//
// The signal handler only writes the signal's number into a pipe, which is
// safe in a handler whatever thread it interrupts; the UI thread's event loop
// (the main loop or any modal one) reads it through a QSocketNotifier. A
// signal that comes while no loop runs is taken by the next loop.
namespace platform {

class TermSignal {
public:
    // Made on the UI thread once the application object exists; one at a
    // time. Throws std::system_error when the system gives no pipe.
    TermSignal();
    // The signals' earlier actions come back.
    ~TermSignal();
    TermSignal(const TermSignal&) = delete;
    TermSignal& operator=(const TermSignal&) = delete;

    // The signal taken, 0 while none has been. A signal taken during the
    // start-up's dialogs ends their loops; the caller then does not begin
    // the main loop.
    int Received() const { return received_; }

private:
    void Take();

    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    int received_ = 0;
};

}  // namespace platform
