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
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "app/PrintJob.h"
#include "app/PrintLayout.h"
#include "app/main1Testing.h"
#include "console/view/Console.h"
#include "platform/print/Printer.h"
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

class PrintThread : public apptest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(folder_.isValid());
        OpenShown();
        QByteArray text;
        for (int i = 1; i <= 400; ++i) {
            text += "Linia " + QByteArray::number(i) + ": temperatura 23,5 C\r\n";
        }
        Show(text);
    }

    // Shown, the console wraps at its own width, as the user sees it.
    void OpenShown() {
        Open();
        Form().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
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
    const QByteArray a = testsupport::WithoutDates(during);
    const QByteArray b = testsupport::WithoutDates(after);
    if (a != b) {
        qsizetype at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) {
            ++at;
        }
        ADD_FAILURE() << "the printouts differ: " << PagesOf(during) << " and " << PagesOf(after)
                      << " pages, " << a.size() << " and " << b.size() << " bytes, from byte " << at
                      << ": \"" << a.mid(std::max<qsizetype>(0, at - 40), 120).toStdString()
                      << "\" against \""
                      << b.mid(std::max<qsizetype>(0, at - 40), 120).toStdString() << "\"";
    }
    EXPECT_EQ(boxes_.shown, QStringList());
}

// The display lines that fill one page of the printout, as the print lays
// them out on the printer the file sink stands in for.
qint64 LinesPerPage(const QString& scratch) {
    platform::TPrinter printer(std::make_shared<testsupport::FileSpooler>(scratch));
    printer.BeginDoc();
    const PrintLayout layout(printer.Canvas()->TextHeight(QStringLiteral("Kestrona Int.")), 10,
                             printer.PageHeight());
    printer.Abort();
    return layout.LinesPerPage();
}

// More than 100 pages ask first, on the UI thread, while the print's thread
// waits: Yes prints them all, under the job's title; No, a Cancel and the
// window's end while the question is open send nothing and leave no file.
// 100 pages print without a word.
TEST_F(PrintThread, APrintoutOfMoreThanAHundredPagesAsksFirst) {
    const qint64 perPage = LinesPerPage(folder_.filePath(QStringLiteral("unused.pdf")));
    ASSERT_GE(perPage, 2);
    enum class Answer { None, Yes, No, Cancel, Exit, CloseBox };
    const struct {
        const char* name;
        qint64 pages;
        Answer answer;
    } cases[] = {
        {"100 pages", 100, Answer::None},
        {"101 pages, Yes", 101, Answer::Yes},
        {"101 pages, No", 101, Answer::No},
        {"101 pages, Cancel", 101, Answer::Cancel},
        {"101 pages, the window's end", 101, Answer::Exit},
        {"101 pages, the close box", 101, Answer::CloseBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!form_) {
            OpenShown();
        }
        Form().Button1Click();
        const qint64 lines = (c.pages - 1) * perPage + 1;
        QByteArray text;
        for (qint64 i = 1; i <= lines; ++i) {
            text += "Linia " + QByteArray::number(i) + "\r\n";
        }
        Show(text);
        ASSERT_EQ(Form().Memo1()->LineCount(), lines);
        const testsupport::PrintToFile toFile(Printout());
        bool asked = false;
        bool progressHidden = false;
        if (c.answer != Answer::None) {
            driver_.Then([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr) << modal->metaObject()->className();
                asked = true;
                EXPECT_EQ(box->text(), QStringLiteral("The printout has 101 pages. Print it?"));
                EXPECT_EQ(box->windowTitle(), QStringLiteral("konsolaNERQ"));
                EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
                EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
                progressHidden = !Form().CurrentPrint()->Progress()->isVisible();
                switch (c.answer) {
                    case Answer::Yes:
                        box->button(QMessageBox::Yes)->click();
                        break;
                    case Answer::No:
                        box->button(QMessageBox::No)->click();
                        break;
                    case Answer::Cancel:
                        Form().CurrentPrint()->Cancel();
                        EXPECT_FALSE(box->isVisible()) << "the question stays open";
                        break;
                    case Answer::Exit:
                        form_.reset();
                        break;
                    case Answer::CloseBox:
                        Form().close();
                        break;
                    case Answer::None:
                        break;
                }
            });
        }
        QTest::mouseClick(PrintButton(), Qt::LeftButton);
        if (c.answer == Answer::CloseBox) {
            // The program's loop, which the close box ends; then the window goes.
            EXPECT_EQ(QCoreApplication::exec(), 0);
            form_.reset();
        }
        ASSERT_TRUE(apptest::WaitFor([&] { return !form_ || !Form().Printing(); }, kLongWaitMs));
        EXPECT_TRUE(driver_.Done());
        EXPECT_EQ(asked, c.answer != Answer::None);
        EXPECT_EQ(progressHidden, c.answer != Answer::None)
            << "the progress dialog over the question";
        QFile file(Printout());
        if (c.answer == Answer::None || c.answer == Answer::Yes) {
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(PagesOf(file.readAll()), c.pages);
            EXPECT_EQ(toFile.Sink().Titles(),
                      QStringList{QStringLiteral("konsolaNERQ \u2013 COM9")});
            file.close();
            QFile::remove(Printout());
        } else {
            EXPECT_FALSE(file.exists()) << "a printout that was not wanted";
            EXPECT_EQ(toFile.Sink().Titles(), QStringList());
        }
        EXPECT_EQ(driver_.Unexpected(), QStringList());
    }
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
            OpenShown();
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
