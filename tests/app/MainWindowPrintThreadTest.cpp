// "Drukuj"'s own thread beside receiving, with no spooler program: none at
// all (testsupport::PrintToFile), or a socket of the test's own that never answers
// (SilentSpooler), so that the thread-sanitizer build can run it: a process
// that starts other programs (the spooler's tests do) leaves the sanitizer
// unreliable. The printout's text is checked against a spooler by
// MainWindowPrintJobTest.
#include <gtest/gtest.h>

#include <signal.h>

#include <QFile>
#include <QFontInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "app/PrintJob.h"
#include "app/main1Testing.h"
#include "console/view/Console.h"
#include "platform/system/TermSignal.h"
#include "tests/app/support/MainWindowFixture.h"
#include "tests/support/ErrorBoxSpy.h"
#include "tests/support/FileSpooler.h"
#include "tests/support/StuckSpooler.h"

namespace {

constexpr int kLongWaitMs = 120000;

// The pages of a PDF that Qt wrote: each has a dictionary of type /Page.
int PagesOf(const QByteArray& pdf) {
    return int(pdf.count("/Type /Page\n")) + int(pdf.count("/Type /Page ")) +
           int(pdf.count("/Type /Page>"));
}

// A PDF without its creation date, which is all two printings of the same
// lines differ in.
QByteArray WithoutDates(QByteArray pdf) {
    static const QRegularExpression date(QStringLiteral("/CreationDate \\(D:[^)]*\\)"));
    return QString::fromLatin1(pdf).remove(date).toLatin1();
}

class PrintThread : public apptest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(folder_.isValid());
        Open();
        QByteArray text;
        for (int i = 1; i <= 400; ++i) {
            text += "Linia " + QByteArray::number(i) + ": temperatura 23,5 C\r\n";
        }
        Show(text);
    }

    void Show(const QByteArray& bytes) {
        Form().ReplaceSel(bytes.constData(), std::size_t(bytes.size()));
    }
    QPushButton* PrintButton() { return Form().findChild<QPushButton*>(QStringLiteral("Button2")); }
    QString Printout() const { return folder_.filePath(QStringLiteral("printout.pdf")); }
    // Prints the console to the file, to the end, and gives the file.
    QByteArray PrintNow() {
        const testsupport::PrintToFile toFile(Printout());
        QTest::mouseClick(PrintButton(), Qt::LeftButton);
        EXPECT_TRUE(apptest::WaitFor([this] { return !Form().Printing(); }, kLongWaitMs));
        QFile file(Printout());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray pdf = file.readAll();
        file.close();
        QFile::remove(Printout());
        return pdf;
    }

    QTemporaryDir folder_;
    testsupport::ErrorBoxSpy boxes_;
};

// A print held after its first page while many more lines arrive, then let
// go, cancelled or cut short by the window's end: the printout has the
// pages of the console at the click, or there is none.
TEST_F(PrintThread, PrintsTheConsoleAtTheClickWhileChunksArriveOrNothing) {
    const QByteArray reference = PrintNow();
    ASSERT_TRUE(reference.startsWith("%PDF-"));
    const int pagesAtClick = PagesOf(reference);
    ASSERT_GE(pagesAtClick, 2);

    enum class End { Finish, Cancel, Exit };
    for (const End end : {End::Finish, End::Cancel, End::Exit}) {
        SCOPED_TRACE(end == End::Finish ? "finish" : end == End::Cancel ? "Cancel" : "exit");
        const testsupport::PrintToFile toFile(Printout());
        PrintBetweenPages gate;
        QTest::mouseClick(PrintButton(), Qt::LeftButton);
        ASSERT_TRUE(Form().Printing());
        gate.WaitReached();
        // Many more lines than the printout has while it is drawn.
        for (int i = 0; i < 2000; ++i) {
            Show("nowy pomiar, temperatura 23,5 C\r\n");
        }
        switch (end) {
            case End::Finish:
                gate.Release();
                break;
            case End::Cancel:
                Form().CurrentPrint()->Cancel();
                break;
            case End::Exit:
                form_.reset();
                break;
        }
        if (form_) {
            ASSERT_TRUE(apptest::WaitFor([this] { return !Form().Printing(); }, kLongWaitMs));
        }
        QFile file(Printout());
        if (end == End::Finish) {
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray pdf = file.readAll();
            EXPECT_TRUE(pdf.startsWith("%PDF-"));
            EXPECT_EQ(PagesOf(pdf), pagesAtClick) << "the lines that came after the click";
            file.close();
            QFile::remove(Printout());
        } else {
            EXPECT_FALSE(file.exists()) << "a cancelled print wrote its printout";
        }
    }
    EXPECT_EQ(boxes_.shown, QStringList());
}

// "Drukuj" right after a font change, while the console is still
// re-wrapping its text: the click leaves the re-wrap to the console's steps
// (the print's thread lays out its own lines), and the printout is the one a
// print after the finished re-wrap gives. Most of the text is long runs of
// blanks, which hang at line ends, so that the text is many re-wrap slices
// long but prints on a few pages.
TEST_F(PrintThread, AfterAFontChangeThePrintoutIsThatOfTheFinishedRewrap) {
    Form().Button1Click();
    QByteArray text;
    for (int i = 1; text.size() < 3 * 1024 * 1024; ++i) {
        for (int w = 0; w < 200; ++w) {
            text += "t" + QByteArray::number((i + w) % 10) + " ";
        }
        text += QByteArray(60000, ' ') + "\r\n";
    }
    Show(text);
    Console& console = *Form().Memo1();
    const qint64 linesBefore = console.LineCount();
    QFont font = console.font();
    font.setPixelSize(QFontInfo(font).pixelSize() + 3);
    console.setFont(font);
    ASSERT_TRUE(console.Model().Rewrapping());
    QByteArray during;
    {
        const testsupport::PrintToFile toFile(Printout());
        PrintButton()->click();
        EXPECT_TRUE(console.Model().Rewrapping()) << "the click finished the re-wrap";
        ASSERT_TRUE(apptest::WaitFor([this] { return !Form().Printing(); }, kLongWaitMs));
        QFile file(Printout());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        during = file.readAll();
    }
    QFile::remove(Printout());
    console.Model().FinishRewrap();
    ASSERT_NE(console.LineCount(), linesBefore) << "the new font wraps the same";
    const QByteArray after = PrintNow();
    ASSERT_TRUE(during.startsWith("%PDF-"));
    EXPECT_GE(PagesOf(after), 2);
    EXPECT_EQ(WithoutDates(during), WithoutDates(after));
    EXPECT_EQ(boxes_.shown, QStringList());
}

// A spooler that takes the connection and never answers, as a stopped one
// does (or one that other users' idle connections keep busy): the click is
// over at once, the window goes on answering, and its end, by the close box
// or by SIGTERM, does not wait for the spooler either. The print is
// abandoned, without a box.
TEST_F(PrintThread, ASpoolerThatNeverAnswersHoldsNeitherTheWindowNorItsEnd) {
    for (const bool sigterm : {false, true}) {
        SCOPED_TRACE(sigterm ? "SIGTERM" : "the close box");
        if (!form_) {
            Open();
            Show("jeszcze jedna linia\r\n");
        }
        testsupport::SilentSpooler spooler;
        ASSERT_TRUE(spooler.Listening());
        const platform::TermSignal ending;  // as the program ends on it

        QTest::mouseClick(PrintButton(), Qt::LeftButton);
        EXPECT_TRUE(spooler.Holding()) << "the click waited for the spooler";
        EXPECT_TRUE(Form().Printing());
        ASSERT_TRUE(spooler.WaitForConnections(1));
        if (sigterm) {
            ASSERT_EQ(::raise(SIGTERM), 0);
        } else {
            QTimer::singleShot(0, &Form(), [this] { Form().close(); });
        }
        EXPECT_EQ(QCoreApplication::exec(), 0);
        form_.reset();
        EXPECT_TRUE(spooler.Holding()) << "the window's end waited for the spooler";
        EXPECT_EQ(boxes_.shown, QStringList());
    }
}

}  // namespace
