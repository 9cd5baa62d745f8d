#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "platform/system/Mailbox.h"

namespace platform {
class TThread;
}

// What a job's work calls between two of its steps (a save's pieces, a
// print's pages), on the job's thread, with the job's stop token: a Cancel
// requests a stop, so a step that waits (a test holding the job at a known
// point) waits with it and goes on once Cancel is asked. Given by whoever
// starts the job; empty, nothing is called.
using JobStep = std::function<void(std::stop_token stop)>;

// A command's long work on a thread of its own ("konsola-job"), over data
// the UI thread leaves alone meanwhile (a snapshot): the one core of the
// save, the print and any later work of that kind. It runs the work, lets
// the UI thread cancel it, and brings the work's progress and its end back
// to the thread that made the job (the UI thread), where they run from the
// event loop. What the command shows meanwhile (a progress dialog, its
// disabled commands) is the command's own.
//
// The work runs with a Thread, through which it asks whether to stop and
// hands calls to the UI thread. Once it has returned or raised, `ended`
// runs on the UI thread with its End, under a catch point of its own: what
// `ended` raises (End::Rethrow) shows in the error box as a handler's error
// does. `ended` may destroy the job. Destroying a job before then cancels
// the work, waits for its thread, and drops what the thread had handed back
// and not yet delivered, the end included.
class BackgroundJob {
public:
    // The work's side of the job, on its thread.
    class Thread {
    public:
        // Whether Cancel (or the job's destruction) asked the work to stop.
        bool StopAsked() const { return stop_.stop_requested(); }
        std::stop_token StopToken() const { return stop_; }
        // The work gives up because it was asked to stop: its end says so.
        void NoteStopped() { stopped_ = true; }

        // Hands show to the UI thread, to show where the work is: at most
        // one every kProgressInterval (later calls until then are dropped,
        // so the work may call it at every step); ProgressNow at once. A
        // show carries its values with it, copied, and runs before the end.
        template <class Show>
        void Progress(Show&& show) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextProgress_) {
                nextProgress_ = now + kProgressInterval;
                (void)sender_.Post(std::forward<Show>(show));
            }
        }
        template <class Show>
        void ProgressNow(Show&& show) {
            nextProgress_ = std::chrono::steady_clock::now() + kProgressInterval;
            (void)sender_.Post(std::forward<Show>(show));
        }

        // Asks the UI thread and waits for the answer: question runs there,
        // after what was handed back before it, and may open a modal dialog
        // (the event loop, and so the window, goes on meanwhile); what it
        // returns comes back here. Empty when the job is asked to stop
        // first (a Cancel, the job's destruction: the wait ends at once),
        // or when question raises (its catch point shows why).
        template <class T>
        std::optional<T> Ask(std::function<T()> question) {
            struct Answer {
                std::mutex m;
                std::condition_variable_any cv;
                bool given = false;      // by m
                std::optional<T> value;  // by m
                void Give(std::optional<T> v) {
                    const std::lock_guard lock(m);
                    value = std::move(v);
                    given = true;
                    cv.notify_all();
                }
            };
            const auto answer = std::make_shared<Answer>();
            const bool posted = sender_.Post([answer, question = std::move(question)] {
                std::optional<T> value;
                try {
                    value = question();
                } catch (...) {
                    answer->Give(std::nullopt);
                    throw;
                }
                answer->Give(std::move(value));
            });
            if (!posted) {
                return std::nullopt;
            }
            std::unique_lock lock(answer->m);
            answer->cv.wait(lock, stop_, [&answer] { return answer->given; });
            return answer->value;
        }

    private:
        friend class BackgroundJob;
        Thread(std::stop_token stop, platform::Mailbox::Sender sender)
            : stop_(std::move(stop)), sender_(std::move(sender)) {}

        const std::stop_token stop_;
        const platform::Mailbox::Sender sender_;
        bool stopped_ = false;
        std::chrono::steady_clock::time_point nextProgress_{};
    };

    // How the work ended.
    struct End {
        bool stopped = false;        // it gave up because it was asked to stop
        std::exception_ptr failure;  // what it raised, unless it was asked to stop
        // Raises the failure, if any.
        void Rethrow() const;
    };

    using Work = std::function<void(Thread& thread)>;
    using Ended = std::function<void(const End& end)>;

    static constexpr std::chrono::milliseconds kProgressInterval{50};

    // Starts work on its thread; raises "Thread creation error: %s" when the
    // system cannot make one.
    BackgroundJob(Work work, Ended ended);
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Asks the work to stop; it sees that at its next step.
    void Cancel();
    // Until the end has been delivered.
    bool Running() const { return worker_ != nullptr; }

private:
    void Execute();
    void Finish(const End& end);

    std::stop_source stop_;
    Work work_;
    Ended ended_;
    platform::Mailbox mailbox_;
    std::unique_ptr<platform::TThread> worker_;  // last: the thread starts once the rest is made
};
