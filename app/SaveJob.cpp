#include "app/SaveJob.h"

#include <QFileInfo>
#include <algorithm>

#include "platform/system/AtomicFile.h"

namespace {

constexpr qint64 kUnit = 1024;  // the dialog counts in KiB: its range is an int

// SaveBetweenPieces' hold.
JobGate gate;

}  // namespace

SaveBetweenPieces::SaveBetweenPieces() : JobHold(gate) {}

SaveJob::SaveJob(const QString& fileName, ConsoleSnapshot text, JobProgress& progress)
    : BackgroundJob(progress, gate), fileName_(fileName), text_(std::move(text)) {
    Start(tr("Saving"));
}

SaveJob::~SaveJob() {
    StopAndWait();
}

void SaveJob::Run() {
    // The snapshot's pieces. A cancel makes the writer give up before its
    // next piece, which removes its new file; a file written in place is
    // finished once it has begun to change.
    const platform::PieceVisitor pieces = [this](const platform::PieceWriter& write) {
        return text_.Pieces()([this, &write](QByteArrayView piece) {
            if (!write(piece)) {
                return false;
            }
            written_.fetch_add(piece.size());
            PassGate();
            return true;
        });
    };
    if (!platform::SaveFile(fileName_, pieces, [this] { return StopAsked(); })) {
        NoteStopped();
    }
}

void SaveJob::ShowProgress(JobProgress& progress) {
    const qint64 done = written_.load();
    progress.Show(tr("Saving the console to %1: %2 of %3 MB written")
                      .arg(QFileInfo(fileName_).fileName())
                      .arg(double(done) / 1e6, 0, 'f', 1)
                      .arg(double(text_.Size()) / 1e6, 0, 'f', 1),
                  int(done / kUnit), int(std::max<qint64>(1, text_.Size() / kUnit)));
}
