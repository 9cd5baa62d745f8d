#include "app/BackgroundJob.h"

#include "platform/system/Thread.h"

void BackgroundJob::End::Rethrow() const {
    if (failure) {
        std::rethrow_exception(failure);
    }
}

BackgroundJob::BackgroundJob(Work work, Ended ended)
    : work_(std::move(work)), ended_(std::move(ended)) {
    worker_ = platform::StartThread("konsola-job", [this] { Execute(); });
}

BackgroundJob::~BackgroundJob() {
    stop_.request_stop();
    // The thread ends at its next step; the mailbox, which goes after it,
    // drops what it handed back and was not delivered yet.
    worker_.reset();
}

void BackgroundJob::Cancel() {
    stop_.request_stop();
}

void BackgroundJob::Execute() {
    Thread thread(stop_.get_token(), mailbox_.MakeSender());
    End end;
    try {
        work_(thread);
    } catch (...) {
        end.failure = std::current_exception();
    }
    end.stopped = thread.stopped_;
    if (end.stopped) {
        end.failure = nullptr;  // what a stop raised on its way out is no failure
    }
    // The end goes to the UI thread through the job's mailbox, as the
    // work's progress did. That is what makes it safe under the thread
    // sanitizer, which cannot see the locks inside Qt: the end, with the
    // failure it carries, and everything the work wrote before it (the
    // file, the printer's job, the job's own fields) are handed over under
    // the mailbox's std::mutex, which the UI thread takes before it runs
    // the call; Qt's event loop carries only a wake-up without data. The
    // call runs under the mailbox's catch point, so a failure that `ended`
    // raises shows as a handler's does. It comes within a pass of the event
    // loop: nothing polls for it.
    (void)mailbox_.MakeSender().Post([this, end] { Finish(end); });
}

void BackgroundJob::Finish(const End& end) {
    // The thread has posted its last call and returns: joined at once.
    worker_.reset();
    // `ended` may destroy this job (and its mailbox, which is running this
    // call): it runs from a copy of its own, and nothing here is touched
    // after it.
    const Ended ended = std::move(ended_);
    ended(end);
}
