#pragma once

#include <QString>
#include <atomic>

#include "app/BackgroundJob.h"
#include "console/model/ConsoleSnapshot.h"

// "Plik" -> "Zapisz" beside receiving: the console as it was when the file
// name was confirmed (a snapshot, see ConsoleText::Snapshot) is written on a
// thread of its own through the atomic writer (platform::SaveFile), while
// the console goes on taking chunks.
//
// A save that takes longer than half a second shows the progress dialog
// (megabytes written, and Cancel). Cancel stops the writer between two
// pieces: the file stays as it was and no temporary file is left; only a
// file written in place (a read-only folder) that has begun to change is
// finished first, so that it is never left half written. Once Ended,
// Rethrow() raises the save's failure, with the save command's messages
// (BackgroundJob).
class SaveJob : public BackgroundJob {
    Q_OBJECT

public:
    SaveJob(const QString& fileName, ConsoleSnapshot text, JobProgress& progress);
    ~SaveJob() override;

    const QString& FileName() const { return fileName_; }

private:
    void Run() override;
    void ShowProgress(JobProgress& progress) override;

    const QString fileName_;
    ConsoleSnapshot text_;  // read by the writer only
    std::atomic<qint64> written_{0};
};

// Test seam: while an instance lives, a save's writer stops after its first
// piece and waits there until Release() or the job's Cancel.
class SaveBetweenPieces : public JobHold {
public:
    SaveBetweenPieces();
};
