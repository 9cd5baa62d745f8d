/*
 * Runs long work on a thread of its own while the UI thread shows its progress in a shared dialog.
 * The job's thread posts nothing: it sets atomic flags, and a 50 ms timer on the UI thread polls
 * them to refresh the dialog or to wind the job up. Cancelling works the other way round, by a
 * flag the work looks at between steps, plus a wake-up for a thread held at the gate.
 */
#include "app/BackgroundJob.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>

#include "platform/system/Thread.h"

namespace {

constexpr int kShowAfterMs = 500;
constexpr int kTickMs = 50;

}  // namespace

JobProgress::JobProgress(QWidget* window) : dialog_(new QProgressDialog(window)) {
    dialog_->setObjectName(QStringLiteral("JobProgress"));
    dialog_->setCancelButtonText(QCoreApplication::translate("JobProgress", "Cancel"));
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumDuration(kShowAfterMs);
    dialog_->reset();  // hidden, and not shown by itself until Begin
    dialog_->hide();
}

void JobProgress::Begin(const QString& title) {
    dialog_->reset();
    dialog_->setWindowTitle(title);
    dialog_->setLabelText(QString());
    dialog_->setRange(0, 1);
    dialog_->setValue(0);  // the half second counts from here
}

void JobProgress::Show(const QString& label, int value, int maximum) {
    dialog_->setLabelText(label);
    if (maximum > 0 && dialog_->maximum() != maximum) {
        dialog_->setMaximum(maximum);
    }
    // A value equal to the minimum makes QProgressDialog start its delay again. Passed on at every
    // 50 ms tick, a 0 would keep the dialog from reaching its 500 ms.
    if (value > 0) {
        dialog_->setValue(value);
    }
}

void JobProgress::End() {
    dialog_->hide();
    dialog_->reset();
}

void JobGate::Activate() {
    std::lock_guard lock(m_);
    active_ = true;
    reached_ = false;
    released_ = false;
}

void JobGate::Deactivate() {
    std::lock_guard lock(m_);
    active_ = false;
    released_ = true;
    cv_.notify_all();
}

void JobGate::WaitReached() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return reached_; });
}

void JobGate::Release() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
}

void JobGate::Pass(const std::atomic<bool>& stop) {
    std::unique_lock lock(m_);
    if (!active_ || released_) {
        return;
    }
    reached_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this, &stop] { return released_ || stop.load(); });
    reached_ = false;
}

void JobGate::Wake() {
    // Cancel sets the stop flag outside this mutex. Taking the lock here keeps the notification
    // from falling between Pass checking the flag and going to sleep, which would leave the thread
    // waiting.
    std::lock_guard lock(m_);
    cv_.notify_all();
}

class BackgroundJob::Worker : public platform::TThread {
public:
    explicit Worker(BackgroundJob& job) : TThread(false), job_(job) {}
    ~Worker() override { WaitFor(); }

protected:
    void Execute() override {
        platform::NameThisThread("konsola-job");
        job_.Execute();
    }

private:
    BackgroundJob& job_;
};

BackgroundJob::BackgroundJob(JobProgress& progress, JobGate& gate)
    : progress_(progress), gate_(gate) {}

BackgroundJob::~BackgroundJob() {
    StopAndWait();
}

void BackgroundJob::Start(const QString& title) {
    worker_ = platform::MakeThread<Worker>(*this);
    connect(progress_.Dialog(), &QProgressDialog::canceled, this, &BackgroundJob::Cancel);
    ticker_ = new QTimer(this);
    connect(ticker_, &QTimer::timeout, this, &BackgroundJob::Tick);
    progress_.Begin(title);
    ShowProgress(progress_);
    ticker_->start(kTickMs);
}

// Runs twice when a derived destructor calls it before the base's does; the second time worker_ is
// null and the dialog is left alone.
void BackgroundJob::StopAndWait() {
    Cancel();
    const bool running = worker_ != nullptr && !ended_.load();
    worker_.reset();
    if (running) {
        progress_.End();
    }
}

void BackgroundJob::Cancel() {
    stop_.store(true);
    gate_.Wake();
}

void BackgroundJob::Rethrow() const {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void BackgroundJob::Execute() {
    try {
        Run();
    } catch (...) {
        // An error is dropped only if Run had noted that it was giving up; a cancel that Run never
        // noticed does not hide a failure.
        if (!stopped_.load()) {
            failure_ = std::current_exception();
        }
    }
    ended_.store(true);  // the ticker on the UI thread sees it
}

void BackgroundJob::Tick() {
    if (ended_.load()) {
        Finish();
        return;
    }
    ShowProgress(progress_);
}

void BackgroundJob::Finish() {
    worker_.reset();  // it has ended: what it left is ours to read
    ticker_->stop();
    // The dialog outlives this job, and its Cancel must not reach it during the next one.
    disconnect(progress_.Dialog(), nullptr, this, nullptr);
    progress_.End();
    emit Ended();
}
