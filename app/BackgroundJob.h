#pragma once

#include <QObject>
#include <QProgressDialog>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

class QTimer;
class QWidget;

// The main window's progress dialog, one for the whole run: Qt's
// QProgressDialog, made hidden with the window (the first one a process
// makes costs a noticeable moment) and lent to one background job at a time.
class JobProgress {
public:
    explicit JobProgress(QWidget* window);
    JobProgress(const JobProgress&) = delete;
    JobProgress& operator=(const JobProgress&) = delete;

    QProgressDialog* Dialog() const { return dialog_; }

    // A job starts: the dialog shows once it has lasted half a second.
    void Begin(const QString& title);
    // Where the job is: value steps of maximum (0: not known yet).
    void Show(const QString& label, int value, int maximum);
    // The job has ended: hidden until the next Begin.
    void End();

private:
    QProgressDialog* dialog_;  // owned by the window
};

// A test seam's hold on a job's thread at a known point: while active, the
// thread stops at its first Pass and waits there until Release, or until
// the job is cancelled.
class JobGate {
public:
    void Activate();
    void Deactivate();
    // Blocks until a thread waits at the gate.
    void WaitReached();
    // Lets the thread go on, to the end.
    void Release();

    // On the job's thread.
    void Pass(const std::atomic<bool>& stop);
    // The job was cancelled: a thread at the gate goes on.
    void Wake();

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool active_ = false;    // by m_
    bool reached_ = false;   // by m_
    bool released_ = false;  // by m_
};

// The base of the test seams that hold a job: the gate is active while the
// seam lives.
class JobHold {
public:
    ~JobHold() { gate_.Deactivate(); }
    JobHold(const JobHold&) = delete;
    JobHold& operator=(const JobHold&) = delete;

    // Blocks until the job's thread waits at the gate.
    void WaitReached() { gate_.WaitReached(); }
    // Lets the thread go on, to the end.
    void Release() { gate_.Release(); }

protected:
    explicit JobHold(JobGate& gate) : gate_(gate) { gate_.Activate(); }

private:
    JobGate& gate_;
};

// A command's long work on a thread of its own, over data the UI thread
// leaves alone meanwhile (a snapshot), with the shared progress dialog and
// its Cancel.
//
// A derived class does the work in Run(), on the thread, checking
// StopAsked() as it goes; it says where it is in ShowProgress(), on the UI
// thread. Ended() comes on the UI thread once the thread has finished;
// Rethrow() then raises the error that ended Run(), where the command's
// catch point shows it. Destroying the job cancels it and waits for its
// thread; a derived class calls StopAndWait() first in its destructor.
class BackgroundJob : public QObject {
    Q_OBJECT

public:
    ~BackgroundJob() override;
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Asks the work to stop at its next step.
    void Cancel();

    // Once Ended: whether Cancel stopped the work before it was done, and
    // its failure, raised as it came.
    bool Stopped() const { return stopped_.load(); }
    void Rethrow() const;

    // The progress dialog (shown only once the job has taken half a second).
    QProgressDialog* Progress() const { return progress_.Dialog(); }

signals:
    void Ended();

protected:
    BackgroundJob(JobProgress& progress, JobGate& gate);

    // Starts the thread, and the progress dialog's half second with its
    // title; the last call of a derived constructor.
    void Start(const QString& title);
    // Cancels the work and waits for the thread.
    void StopAndWait();

    // On the job's thread.
    virtual void Run() = 0;
    bool StopAsked() const { return stop_.load(); }
    // Run gives up because Cancel asked it to.
    void NoteStopped() { stopped_.store(true); }
    // The test seam's hold, between two steps.
    void PassGate() { gate_.Pass(stop_); }

    // On the UI thread, every tick while the job runs.
    virtual void ShowProgress(JobProgress& progress) = 0;

private:
    class Worker;

    void Execute();
    // On the UI thread, from the ticker: the progress shown, or the end
    // handled once the thread has ended. (The end is not posted from the
    // job's thread: a flag it sets is all that crosses.)
    void Tick();
    void Finish();

    JobProgress& progress_;
    JobGate& gate_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> ended_{false};
    std::exception_ptr failure_;  // set by the thread, read once it has ended
    QTimer* ticker_ = nullptr;
    std::unique_ptr<Worker> worker_;
};
