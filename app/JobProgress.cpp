/*
 * Drives one QProgressDialog through a job: Begin arms it, Show moves it, Pause and Resume bracket
 * a question, End disconnects the job. Its show timer stops at reset and starts again when the
 * minimum value is set.
 */
#include "app/JobProgress.h"

#include <QCoreApplication>
#include <utility>

#include "platform/system/CatchPoint.h"

namespace {

constexpr int kShowAfterMs = 500;

}  // namespace

JobProgress::JobProgress(QWidget* window) : dialog_(new QProgressDialog(window)) {
    dialog_->setObjectName(QStringLiteral("JobProgress"));
    dialog_->setCancelButtonText(QCoreApplication::translate("JobProgress", "Cancel"));
    // A value at the maximum then leaves the dialog up; reset no longer hides it, hence the
    // separate hide calls.
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumDuration(kShowAfterMs);
    dialog_->reset();  // hidden, and not shown by itself until Begin
    dialog_->hide();
}

void JobProgress::Begin(const QString& title, std::function<void()> cancel) {
    QObject::disconnect(cancel_);
    cancel_ = QObject::connect(dialog_, &QProgressDialog::canceled, dialog_,
                               platform::Guarded(std::move(cancel)));
    dialog_->reset();
    dialog_->setWindowTitle(title);
    dialog_->setLabelText(QString());
    dialog_->setRange(0, 1);
    dialog_->setValue(0);  // the half second counts from here
}

void JobProgress::Show(const QString& label, int value, int maximum) {
    dialog_->setLabelText(label);
    // Before the value: with the range still 0 to 1, a value of 3 would be ignored.
    if (maximum > 0 && dialog_->maximum() != maximum) {
        dialog_->setMaximum(maximum);
    }
    // Setting 0, the minimum, would restart the half second.
    if (value > 0) {
        dialog_->setValue(value);
    }
}

void JobProgress::Pause() {
    dialog_->hide();
    dialog_->reset();
}

void JobProgress::Resume() {
    dialog_->setValue(dialog_->minimum());
}

void JobProgress::End() {
    QObject::disconnect(cancel_);
    dialog_->hide();
    dialog_->reset();
}
