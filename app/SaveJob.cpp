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
    // The snapshot's pieces, while nobody has cancelled: a piece refused
    // makes the writer give up, which removes its new file.
    const platform::PieceVisitor pieces = [this](const platform::PieceWriter& write) {
        return text_.Pieces()([this, &write](QByteArrayView piece) {
            if (StopAsked()) {
                NoteStopped();
                return false;
            }
            if (!write(piece)) {
                return false;
            }
            written_.fetch_add(piece.size());
            PassGate();
            return true;
        });
    };
    platform::SaveFile(fileName_, pieces);
}

void SaveJob::ShowProgress(JobProgress& progress) {
    const qint64 done = written_.load();
    progress.Show(tr("Saving the console to %1: %2 of %3 MB written")
                      .arg(QFileInfo(fileName_).fileName())
                      .arg(double(done) / 1e6, 0, 'f', 1)
                      .arg(double(text_.Size()) / 1e6, 0, 'f', 1),
                  int(done / kUnit), int(std::max<qint64>(1, text_.Size() / kUnit)));
}
