#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

#include "platform/system/Hook.h"

// The main window's test seams; main1.cpp and tests include this, the
// program does not.

// The step the window's save is given (SaveJob's `step`: after each piece
// written) and its print (PrintJob's: once a page is drawn, before the
// next), on the job's thread, with its stop token. A job takes a copy of
// the function in place at its command.
extern platform::Hook<void(std::stop_token)> saveStep;
extern platform::Hook<void(std::stop_token)> printStep;

// While an instance lives, a job's thread stops at its first step and waits
// there until Release() (then every later step goes on), or until the job
// is cancelled (a later step of that job goes on; the next job's first step
// waits again).
class StepHold {
public:
    ~StepHold() { Release(); }
    StepHold(const StepHold&) = delete;
    StepHold& operator=(const StepHold&) = delete;

    // Blocks until a thread waits at the hold.
    void WaitReached() {
        std::unique_lock lock(state_->m);
        state_->cv.wait(lock, [this] { return state_->reached; });
    }
    // Lets the thread go on, to the end.
    void Release() {
        const std::lock_guard lock(state_->m);
        state_->released = true;
        state_->cv.notify_all();
    }

protected:
    explicit StepHold(platform::Hook<void(std::stop_token)>& seam)
        : state_(std::make_shared<State>()),
          scope_(seam, [state = state_](std::stop_token stop) { state->Pass(stop); }) {}

private:
    // Shared with the jobs' copies of the step, which may outlive the hold.
    struct State {
        std::mutex m;
        std::condition_variable_any cv;
        bool reached = false;   // by m
        bool released = false;  // by m

        void Pass(const std::stop_token& stop) {
            std::unique_lock lock(m);
            if (released || stop.stop_requested()) {
                return;
            }
            reached = true;
            cv.notify_all();
            cv.wait(lock, stop, [this] { return released; });
            reached = false;
        }
    };

    const std::shared_ptr<State> state_;
    platform::Hook<void(std::stop_token)>::Scope scope_;
};

// A save's writer stops after its first piece.
class SaveBetweenPieces : public StepHold {
public:
    SaveBetweenPieces() : StepHold(saveStep) {}
};

// A print stops once its first page is drawn, before the second.
class PrintBetweenPages : public StepHold {
public:
    PrintBetweenPages() : StepHold(printStep) {}
};
