#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <atomic>
#include <exception>
#include <memory>

#include "app/console/ConsoleSnapshot.h"

class QTimer;
class QWidget;

// "Plik" -> "Zapisz" beside receiving: the console as it was when the file
// name was confirmed (a snapshot, see ConsoleText::Snapshot) is written on a
// thread of its own through the atomic writer (platform::SaveFile), while
// the console goes on taking chunks.
//
// A save that takes longer than half a second shows Qt's progress dialog
// (megabytes written, and Cancel). Cancel stops the writer between two
// pieces: the file stays as it was and no temporary file is left; only a
// file written in place (a read-only folder) that has begun to change is
// finished first, so that it is never left half written. Ended()
// comes on the UI thread once the thread has finished; Rethrow() then raises
// the save's failure, with the save command's messages.
//
// Destroying the job cancels it and waits for its thread.
class SaveJob : public QObject {
    Q_OBJECT

public:
    SaveJob(const QString& fileName, ConsoleSnapshot text, QWidget* window);
    ~SaveJob() override;
    SaveJob(const SaveJob&) = delete;
    SaveJob& operator=(const SaveJob&) = delete;

    const QString& FileName() const { return fileName_; }
    // Asks the writer to stop at the next piece.
    void Cancel();

    // Once Ended: whether Cancel stopped the save before it was whole (the
    // file is then as it was), and the failure, raised as
    // platform::Exception.
    bool Stopped() const { return stopped_.load(); }
    void Rethrow() const;

    // The progress dialog, while the job lasts (shown only once the save has
    // taken half a second).
    QProgressDialog* Progress() const { return progress_; }

signals:
    void Ended();

private:
    class Writer;

    // On the writer's thread.
    void Write();
    // On the UI thread, from the ticker: the progress shown, or the end
    // handled once the writer has ended. (The end is not posted from the
    // writer's thread: a flag it sets is all that crosses.)
    void Tick();
    void ShowProgress();
    void Finish();

    const QString fileName_;
    ConsoleSnapshot text_;  // read by the writer only
    std::atomic<bool> stop_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<qint64> written_{0};
    std::atomic<bool> ended_{false};
    std::exception_ptr failure_;  // set by the writer, read once it has ended
    QPointer<QProgressDialog> progress_;
    QTimer* ticker_ = nullptr;
    std::unique_ptr<Writer> writer_;
};

// Test seam: while an instance lives, a save's writer stops after its first
// piece and waits there until Release() or the job's Cancel.
class SaveBetweenPieces {
public:
    SaveBetweenPieces();
    ~SaveBetweenPieces();
    SaveBetweenPieces(const SaveBetweenPieces&) = delete;
    SaveBetweenPieces& operator=(const SaveBetweenPieces&) = delete;

    // Blocks until a writer waits between two pieces.
    void WaitReached();
    // Lets the writer go on, to the end.
    void Release();
};
