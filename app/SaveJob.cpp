#include "app/SaveJob.h"

#include <QFileInfo>
#include <algorithm>
#include <utility>

#include "app/JobProgress.h"
#include "platform/system/AtomicFile.h"

namespace {

constexpr qint64 kUnit = 1024;  // the dialog counts in KiB: its range is an int

}  // namespace

SaveJob::SaveJob(const QString& fileName, ConsoleSnapshot text, JobProgress& progress, JobStep step,
                 BackgroundJob::Ended ended)
    : fileName_(fileName),
      text_(std::move(text)),
      progress_(progress),
      step_(std::move(step)),
      job_([this](BackgroundJob::Thread& thread) { Run(thread); },
           [this, ended = std::move(ended)](const BackgroundJob::End& end) {
               progress_.End();
               ended(end);  // may destroy this job: nothing after it
           }) {
    progress_.Begin(tr("Saving"), [this] { Cancel(); });
    Show(0);
}

SaveJob::~SaveJob() {
    if (job_.Running()) {
        progress_.End();
    }
}

QProgressDialog* SaveJob::Progress() const {
    return progress_.Dialog();
}

void SaveJob::Run(BackgroundJob::Thread& thread) {
    // The snapshot's pieces. A cancel makes the writer give up before its
    // next piece, which removes its new file; a file written in place is
    // finished once it has begun to change.
    qint64 written = 0;
    const platform::PieceVisitor pieces = [&](const platform::PieceWriter& write) {
        return text_.Pieces()([&](QByteArrayView piece) {
            if (!write(piece)) {
                return false;
            }
            written += piece.size();
            thread.Progress([this, written] { Show(written); });
            if (step_) {
                step_(thread.StopToken());
            }
            return true;
        });
    };
    if (!platform::SaveFile(fileName_, pieces, [&thread] { return thread.StopAsked(); })) {
        thread.NoteStopped();
    }
}

void SaveJob::Show(qint64 written) {
    progress_.Show(tr("Saving the console to %1: %2 of %3 MB written")
                       .arg(QFileInfo(fileName_).fileName())
                       .arg(double(written) / 1e6, 0, 'f', 1)
                       .arg(double(text_.Size()) / 1e6, 0, 'f', 1),
                   int(written / kUnit), int(std::max<qint64>(1, text_.Size() / kUnit)));
}
