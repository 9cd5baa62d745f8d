#include "app/PrintJob.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <algorithm>
#include <climits>
#include <utility>

#include "app/JobProgress.h"
#include "app/PrintLayout.h"
#include "console/model/ShownText.h"
#include "platform/gui/Application.h"
#include "platform/system/Exception.h"

namespace {

const QString kPrintHeader = QStringLiteral("Kestrona International - wydruk z konsoli");
// The text whose measured height spaces the printout's lines.
const QString kLineProbe = QStringLiteral("Kestrona Int.");
constexpr int kPrintLeft = 20;
constexpr int kPrintGap = 10;

// n (from 1) as locale writes numbers, its digits in groups of three. (Qt
// 6.4 leaves out the separator after a lone leading digit where the locale
// groups numbers of five digits or more only, as Polish does: "1000 005".)
QString Number(const QLocale& locale, qint64 n) {
    QLocale ungrouped = locale;
    ungrouped.setNumberOptions(QLocale::OmitGroupSeparator);
    const QString digits = ungrouped.toString(n);
    const bool groupsFour = locale.toString(qint64(1000)) != ungrouped.toString(qint64(1000));
    if (digits.size() <= 3 || (digits.size() == 4 && !groupsFour)) {
        return digits;
    }
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += locale.groupSeparator();
        }
        grouped += digits[i];
    }
    return grouped;
}

}  // namespace

PrintJob::PrintJob(std::shared_ptr<platform::SpoolSink> sink, const QString& title,
                   ConsoleSnapshot text, JobProgress& progress, JobStep step,
                   BackgroundJob::Ended ended)
    : printer_(std::move(sink)),
      text_(std::move(text)),
      progress_(progress),
      step_(std::move(step)),
      // The printer is the job's thread's from its start: the title too is
      // given there.
      job_(
          [this, title](BackgroundJob::Thread& thread) {
              printer_.SetTitle(title);
              Run(thread);
          },
          [this, ended = std::move(ended)](const BackgroundJob::End& end) {
              progress_.End();
              ended(end);  // may destroy this job: nothing after it
          }) {
    progress_.Begin(tr("Printing"), [this] { Cancel(); });
    Show(0, 0);
}

PrintJob::~PrintJob() {
    if (question_) {
        question_->done(QMessageBox::No);
    }
    if (job_.Running()) {
        progress_.End();
    }
}

void PrintJob::Cancel() {
    job_.Cancel();
    if (question_) {
        question_->done(QMessageBox::No);
    }
}

QProgressDialog* PrintJob::Progress() const {
    return progress_.Dialog();
}

void PrintJob::Run(BackgroundJob::Thread& thread) {
    // The spooler is waited for only while the print goes on: a Cancel, or
    // the window's end, leaves it at once.
    const platform::Abandon abandon = [&thread] { return thread.StopAsked(); };
    try {
        printer_.BeginDoc(abandon);
    } catch (const platform::EAbort&) {
        thread.NoteStopped();
        return;
    }
    // A failure or a cancel on the way abandons the job: a printout cut
    // short at some line would look whole on paper.
    bool wanted = false;
    try {
        wanted = Draw(thread);
    } catch (...) {
        printer_.Abort();
        throw;
    }
    if (!wanted || thread.StopAsked()) {
        thread.NoteStopped();
        printer_.Abort();
        return;
    }
    // A cancel while the job goes to the spooler cancels it there.
    printer_.EndDoc(abandon);
    if (thread.StopAsked()) {
        thread.NoteStopped();
    }
}

bool PrintJob::Draw(BackgroundJob::Thread& thread) {
    platform::TPrinterCanvas& canvas = *printer_.Canvas();
    const PrintLayout layout(canvas.TextHeight(kLineProbe), kPrintGap, printer_.PageHeight());
    // Taken during a re-wrap, the snapshot lays out its own lines here, as
    // the finished re-wrap would have them.
    if (!text_.Settle([&thread] { return thread.StopAsked(); })) {
        return true;
    }
    const qint64 lines = text_.LineCount();
    const qint64 pages = layout.PageCount(lines);
    thread.ProgressNow([this, pages] { Show(0, pages); });
    // Only here is the page count known: the UI thread asks, and this one
    // waits for the answer (or for a Cancel).
    if (pages > kAskAbovePages &&
        !thread.Ask<bool>([this, pages] { return AskToPrint(pages); }).value_or(false)) {
        return false;
    }
    // Display lines print as the console shows them, control pictures and
    // tab stops included, the stops worked out for the printer's font.
    const int tabStop =
        TabStopFor([&canvas](char c) { return canvas.TextWidth(QString(QLatin1Char(c))); });
    canvas.TextOut(kPrintLeft, PrintLayout::kHeaderY, kPrintHeader);
    qint64 page = 0;
    for (qint64 line = 0; line < lines; ++line) {
        if (thread.StopAsked()) {
            return true;
        }
        const PrintLayout::Place place = layout.PlaceOf(line);
        if (place.page != page) {
            if (step_) {
                step_(thread.StopToken());
            }
            printer_.NewPage();
            canvas.TextOut(kPrintLeft, PrintLayout::kHeaderY, kPrintHeader);
            page = place.page;
            thread.Progress([this, page, pages] { Show(page, pages); });
        }
        canvas.TabbedTextOut(kPrintLeft, place.y, ShownText(text_.Line(line)), tabStop);
    }
    // The last page, while the printout goes to the spooler.
    thread.ProgressNow([this, page, pages] { Show(page, pages); });
    return true;
}

QString PrintJob::Question(qint64 pages) {
    // The number as the language writes it; the C locale's texts are
    // English, and so are its numbers.
    QLocale locale;
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    }
    //: %1 is the number of pages, written out; the plural form is that of the number.
    return tr("The printout has %1 pages. Print it?", nullptr,
              int(std::min<qint64>(pages, INT_MAX)))
        .arg(Number(locale, pages));
}

bool PrintJob::AskToPrint(qint64 pages) {
    // The progress dialog waits with the print.
    progress_.Pause();
    const platform::TApplication* app = platform::Application();
    const QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Question, app != nullptr ? app->Title() : QString(), Question(pages),
        QMessageBox::Yes | QMessageBox::No, progress_.Dialog()->parentWidget());
    box->setObjectName(QStringLiteral("PrintQuestion"));
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    question_ = box;
    const std::weak_ptr<const bool> alive = alive_;
    // The event loop goes on meanwhile. A Cancel, or the window's end,
    // closes the box; the job may have gone by the time it returns.
    const bool yes = box->exec() == QMessageBox::Yes;
    delete box.data();
    if (alive.expired()) {
        return false;
    }
    question_ = nullptr;
    if (yes) {
        progress_.Resume();
    }
    return yes;
}

void PrintJob::Show(qint64 page, qint64 pages) {
    if (pages == 0) {  // the printer's job is being opened
        progress_.Show(tr("Printing the console"), 0, 0);
        return;
    }
    progress_.Show(tr("Printing the console: page %1 of %2").arg(page + 1).arg(pages),
                   int(std::min<qint64>(page, INT_MAX)), int(std::min<qint64>(pages, INT_MAX)));
}
