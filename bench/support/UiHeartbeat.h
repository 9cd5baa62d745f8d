#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

// The UI thread's pulse, measured from inside the program: a 1 ms timer on
// the thread that makes the heartbeat, recording the longest gap between two
// of its runs. While the event loop serves every event within a millisecond
// or two the gap stays near 1 ms; a piece of work that holds the thread for
// 40 ms shows as a gap of about 40 ms.
//
// A benchmark starts an action, runs the event loop until the action is done
// (the heartbeat beats inside that loop), and prints the longest gap as
// `ui.max_stall_ms.<action>`.
class UiHeartbeat : public QObject {
public:
    UiHeartbeat();

    // Forgets the gaps so far: the next figure covers what follows.
    void Restart();
    // The longest gap since the last Restart, the one running now included,
    // in milliseconds.
    double MaxStallMs() const;
    // Prints "ui.max_stall_ms.<action>: <ms> ms" on stdout.
    void Print(const char* action) const;

private:
    using Clock = std::chrono::steady_clock;

    void Beat();

    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
};
