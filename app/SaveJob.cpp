#include "app/SaveJob.h"

#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>
#include <condition_variable>
#include <mutex>

#include "platform/system/AtomicFile.h"
#include "platform/system/Thread.h"

namespace {

constexpr int kShowAfterMs = 500;
constexpr int kTickMs = 50;
constexpr qint64 kUnit = 1024;  // the dialog counts in KiB: its range is an int

// The test seam's state.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool active = false;    // by m
    bool reached = false;   // by m
    bool released = false;  // by m
};
Gate gate;

// Holds a writer between two pieces while the seam is active, until it is
// released or the save is cancelled.
void PassGate(const std::atomic<bool>& stop) {
    std::unique_lock lock(gate.m);
    if (!gate.active || gate.released) {
        return;
    }
    gate.reached = true;
    gate.cv.notify_all();
    gate.cv.wait(lock, [&stop] { return gate.released || stop.load(); });
    gate.reached = false;
}

void WakeGate() {
    std::lock_guard lock(gate.m);
    gate.cv.notify_all();
}

}  // namespace

SaveBetweenPieces::SaveBetweenPieces() {
    std::lock_guard lock(gate.m);
    gate.active = true;
    gate.reached = false;
    gate.released = false;
}

SaveBetweenPieces::~SaveBetweenPieces() {
    std::lock_guard lock(gate.m);
    gate.active = false;
    gate.released = true;
    gate.cv.notify_all();
}

void SaveBetweenPieces::WaitReached() {
    std::unique_lock lock(gate.m);
    gate.cv.wait(lock, [] { return gate.reached; });
}

void SaveBetweenPieces::Release() {
    std::lock_guard lock(gate.m);
    gate.released = true;
    gate.cv.notify_all();
}

class SaveJob::Writer : public platform::TThread {
public:
    explicit Writer(SaveJob& job) : TThread(false), job_(job) {}
    ~Writer() override { WaitFor(); }

protected:
    void Execute() override { job_.Write(); }

private:
    SaveJob& job_;
};

SaveJob::SaveJob(const QString& fileName, ConsoleSnapshot text, QWidget* window)
    : fileName_(fileName), text_(std::move(text)) {
    progress_ = new QProgressDialog(window);
    progress_->setObjectName(QStringLiteral("SaveProgress"));
    progress_->setWindowTitle(tr("Saving"));
    progress_->setCancelButtonText(tr("Cancel"));
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setRange(0, int(std::max<qint64>(1, text_.Size() / kUnit)));
    progress_->setMinimumDuration(kShowAfterMs);
    connect(progress_, &QProgressDialog::canceled, this, &SaveJob::Cancel);
    ticker_ = new QTimer(this);
    connect(ticker_, &QTimer::timeout, this, &SaveJob::Tick);
    ShowProgress();
    progress_->setValue(0);  // the half second counts from here
    ticker_->start(kTickMs);
    writer_ = platform::MakeThread<Writer>(*this);
}

SaveJob::~SaveJob() {
    Cancel();
    writer_.reset();
    delete progress_.data();
}

void SaveJob::Cancel() {
    stop_.store(true);
    WakeGate();
}

void SaveJob::Rethrow() const {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void SaveJob::Write() {
    // The snapshot's pieces. A cancel makes the writer give up before its
    // next piece, which removes its new file; a file written in place is
    // finished once it has begun to change.
    const platform::PieceVisitor pieces = [this](const platform::PieceWriter& write) {
        return text_.Pieces()([this, &write](QByteArrayView piece) {
            if (!write(piece)) {
                return false;
            }
            written_.fetch_add(piece.size());
            PassGate(stop_);
            return true;
        });
    };
    try {
        stopped_.store(!platform::SaveFile(fileName_, pieces, [this] { return stop_.load(); }));
    } catch (...) {
        failure_ = std::current_exception();
    }
    ended_.store(true);  // the ticker on the UI thread sees it
}

void SaveJob::Tick() {
    if (ended_.load()) {
        Finish();
        return;
    }
    ShowProgress();
}

void SaveJob::ShowProgress() {
    if (!progress_) {
        return;
    }
    const qint64 done = written_.load();
    progress_->setLabelText(tr("Saving the console to %1: %2 of %3 MB written")
                                .arg(QFileInfo(fileName_).fileName())
                                .arg(double(done) / 1e6, 0, 'f', 1)
                                .arg(double(text_.Size()) / 1e6, 0, 'f', 1));
    if (done > 0) {
        progress_->setValue(int(done / kUnit));
    }
}

void SaveJob::Finish() {
    writer_.reset();  // it has ended: what it wrote is ours to read
    ticker_->stop();
    if (progress_) {
        progress_->hide();
    }
    emit Ended();
}
