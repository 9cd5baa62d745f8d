// "Drukuj" beside receiving: the print's own thread, held between two pages
// (PrintBetweenPages) while chunks arrive, the progress dialog's Cancel and
// the window's end meanwhile, against a CUPS spooler of the test's own.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <vector>

#include "app/PrintJob.h"
#include "app/main1Testing.h"
#include "console/view/Console.h"
#include "platform/system/CodePage.h"
#include "tests/app/support/MainWindowFixture.h"
#include "tests/app/support/PrintedLines.h"
#include "tests/support/CupsTestPrinter.h"
#include "tests/support/ErrorBoxSpy.h"

namespace {

using cupstest::PdfLine;
using cupstest::PdfPage;

const QString kHeader = QStringLiteral("Kestrona International - wydruk z konsoli");
const QString kQueue = QStringLiteral("konsola-store");
constexpr int kLongWaitMs = 120000;

// Files of this process open in folder, found through /proc/self/fd: an
// unnamed file shows there as "folder/#inode (deleted)".
int OpenFilesIn(const QString& folder) {
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)).startsWith(folder + u'/')) {
            ++n;
        }
    }
    return n;
}

class PrintWhileReceiving : public cupstest::SpoolerSuite<apptest::MainWindowTest> {
protected:
    void SetUp() override {
        SpoolerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The printout's file goes into a folder the test can look into.
        ASSERT_TRUE(scratch_.isValid());
        oldTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(scratch_.path()));
        ASSERT_TRUE(Spooler().AddQueue(kQueue));
        Open();
        Form().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
        // Enough lines for several pages.
        QByteArray text;
        for (int i = 1; i <= 400; ++i) {
            text += "Linia " + QByteArray::number(i) + ": temperatura 23,5 C\r\n";
        }
        Show(text);
    }
    void TearDown() override {
        apptest::MainWindowTest::TearDown();
        qputenv("TMPDIR", oldTmp_);
    }

    void Show(const QByteArray& bytes) {
        Form().ReplaceSel(bytes.constData(), std::size_t(bytes.size()));
    }
    QPushButton* PrintButton() { return Form().findChild<QPushButton*>(QStringLiteral("Button2")); }
    QAction* SaveAction() { return Form().findChild<QAction*>(QStringLiteral("Zapisz1")); }
    QStringList DisplayLines() const { return apptest::PrintedLines(*form_->Memo1()); }
    // The click, with the print held once its first page is drawn.
    void StartHeld() {
        QTest::mouseClick(PrintButton(), Qt::LeftButton);
        ASSERT_TRUE(Form().Printing());
        gate_.WaitReached();
    }
    // The console changes meanwhile: new lines, and a selection replaced.
    void Receive() {
        for (int i = 0; i < 50; ++i) {
            Show("nowy pomiar\r\n");
        }
        Form().Memo1()->Select(10, 400);
        Show("x");
    }
    // The spooler knows no job, and the printout's file is gone.
    void NothingLeft() {
        EXPECT_TRUE(Spooler().NoJobKnown());
        EXPECT_EQ(QDir(scratch_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList());
        EXPECT_EQ(OpenFilesIn(scratch_.path()), 0) << "the printout's file is still open";
    }

    QTemporaryDir scratch_;
    QByteArray oldTmp_;
    PrintBetweenPages gate_;
    testsupport::ErrorBoxSpy boxes_;
};

TEST_F(PrintWhileReceiving, ThePrintoutIsTheConsoleAsItWasAtTheClick) {
    const QStringList atClick = QStringList{kHeader} + DisplayLines();
    StartHeld();
    EXPECT_FALSE(PrintButton()->isEnabled()) << "a second print while one runs";
    EXPECT_FALSE(SaveAction()->isEnabled()) << "a save while a print runs";
    EXPECT_EQ(OpenFilesIn(scratch_.path()), 1) << "the printout is drawn into a file";
    EXPECT_EQ(QDir(scratch_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList())
        << "the printout's file has no name";
    Receive();
    ASSERT_NE(QStringList{kHeader} + DisplayLines(), atClick);
    gate_.Release();
    ASSERT_TRUE(apptest::WaitFor([this] { return !Form().Printing(); }, kLongWaitMs));
    EXPECT_TRUE(PrintButton()->isEnabled());
    EXPECT_TRUE(SaveAction()->isEnabled());
    EXPECT_EQ(boxes_.shown, QStringList());

    ASSERT_TRUE(Spooler().WaitForStoredJobs(kQueue, 1));
    const QStringList jobs = Spooler().StoredJobs(kQueue);
    ASSERT_EQ(jobs.size(), 1);
    const std::vector<PdfPage> pages = cupstest::ReadPdf(jobs.front());
    ASSERT_GE(pages.size(), 2u);
    QStringList printed;
    for (const PdfPage& page : pages) {
        const std::vector<PdfLine> lines = page.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].text, kHeader);
        for (std::size_t i = printed.isEmpty() ? 0 : 1; i < lines.size(); ++i) {
            printed << lines[i].text.simplified();
        }
    }
    EXPECT_EQ(printed, atClick);
    EXPECT_EQ(OpenFilesIn(scratch_.path()), 0);
}

// Cancel in the progress dialog, or the window going (the program's exit)
// during a print: nothing reaches the spooler and no file is left.
TEST_F(PrintWhileReceiving, CancelOrExitSendsNoJobAndLeavesNoFile) {
    for (const bool exit : {false, true}) {
        SCOPED_TRACE(exit ? "exit" : "Cancel");
        StartHeld();
        Receive();
        if (exit) {
            form_.reset();
        } else {
            // The dialog shows once the print has lasted half a second.
            QProgressDialog* progress = Form().CurrentPrint()->Progress();
            ASSERT_NE(progress, nullptr);
            ASSERT_TRUE(apptest::WaitFor([progress] { return progress->isVisible(); }));
            EXPECT_TRUE(progress->labelText().contains(QStringLiteral("page 1 of ")))
                << progress->labelText().toStdString();
            auto* cancel = progress->findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
            ASSERT_TRUE(apptest::WaitFor([this] { return !Form().Printing(); }, kLongWaitMs));
            EXPECT_FALSE(progress->isVisible());
            EXPECT_TRUE(PrintButton()->isEnabled());
        }
        NothingLeft();
        EXPECT_EQ(boxes_.shown, QStringList()) << "a cancel is not an error";
    }
}

}  // namespace
