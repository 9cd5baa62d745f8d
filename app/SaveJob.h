#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include "app/BackgroundJob.h"
#include "console/model/ConsoleSnapshot.h"

class JobProgress;
class QProgressDialog;

// "Plik" -> "Zapisz" beside receiving: the console as it was when the file
// name was confirmed (a snapshot, see ConsoleText::Snapshot) is written on a
// thread of its own (BackgroundJob) through the atomic writer
// (platform::SaveFile), while the console goes on taking chunks.
//
// A save that takes longer than half a second shows the progress dialog
// (megabytes written, and Cancel). Cancel stops the writer between two
// pieces: the file stays as it was and no temporary file is left; only a
// file written in place (a read-only folder) that has begun to change is
// finished first, so that it is never left half written. `step` runs after
// each piece written. Once the save has ended, `ended` gets its end on the
// UI thread: End::Rethrow raises the save's failure with the save
// command's messages. Destroying the job before then cancels it and waits.
class SaveJob {
    Q_DECLARE_TR_FUNCTIONS(SaveJob)

public:
    SaveJob(const QString& fileName, ConsoleSnapshot text, JobProgress& progress, JobStep step,
            BackgroundJob::Ended ended);
    ~SaveJob();
    SaveJob(const SaveJob&) = delete;
    SaveJob& operator=(const SaveJob&) = delete;

    const QString& FileName() const { return fileName_; }
    // Cancel, as the progress dialog's button does.
    void Cancel() { job_.Cancel(); }
    // The progress dialog (shown only once the save has taken half a second).
    QProgressDialog* Progress() const;

private:
    void Run(BackgroundJob::Thread& thread);
    void Show(qint64 written);

    const QString fileName_;
    const ConsoleSnapshot text_;  // read by the writer only, once the job runs
    JobProgress& progress_;
    const JobStep step_;
    BackgroundJob job_;  // last: its thread starts once the rest is made
};
