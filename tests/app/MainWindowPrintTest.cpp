// "Drukuj" against a real CUPS spooler of the test's own (tools/
// cups-test-printer.sh), whose queue keeps each job's PDF; pdftotext reads
// the text and its places back.
#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <map>
#include <vector>

#include "console/view/Console.h"
#include "platform/print/PrinterTesting.h"
#include "platform/system/CodePage.h"
#include "tests/app/support/MainWindowFixture.h"
#include "tests/app/support/PrintedLines.h"
#include "tests/support/CupsTestPrinter.h"
#include "tests/support/ErrorBoxSpy.h"
#include "tests/support/StuckSpooler.h"
#include "tests/support/Tmpfs.h"

namespace {

using cupstest::CupsTestPrinter;
using cupstest::PdfLine;
using cupstest::PdfPage;
using cupstest::PdfWord;

const QString kHeader = QStringLiteral("Kestrona International - wydruk z konsoli");
const QString kQueue = QStringLiteral("konsola-store");
// The program and the port (the fixture's window remembers COM9).
const QString kTitle = QStringLiteral("konsolaNERQ \u2013 COM9");

// The Title of a PDF's document information, as pdfinfo reads it.
QString PdfTitle(const QString& file) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file});
    if (!info.waitForFinished(30000)) {
        return QStringLiteral("<pdfinfo did not run>");
    }
    for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Title:"))) {
            return line.mid(6).trimmed();
        }
    }
    return QString();
}

class PrintCommand : public cupstest::SpoolerSuite<apptest::MainWindowTest> {
protected:
    void SetUp() override {
        SpoolerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(Spooler().AddQueue(kQueue));
        Open();
        // Shown, the console wraps at its own width.
        Form().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form()));
    }

    void Show(const QByteArray& bytes) {
        Form().Memo1()->Append(bytes.constData(), std::size_t(bytes.size()));
    }
    void ClickPrint() {
        QTest::mouseClick(Form().findChild<QPushButton*>(QStringLiteral("Button2")),
                          Qt::LeftButton);
    }
    // The pages of the one job the queue got.
    std::vector<PdfPage> PrintedPages() {
        if (!Spooler().WaitForStoredJobs(kQueue, 1)) {
            ADD_FAILURE() << "no job reached the queue";
            return {};
        }
        const QStringList jobs = Spooler().StoredJobs(kQueue);
        EXPECT_EQ(jobs.size(), 1);
        EXPECT_EQ(CupsTestPrinter::JobTitle(jobs.front()), kTitle) << "the spooler's job";
        EXPECT_EQ(PdfTitle(jobs.front()), kTitle) << "the printout's own";
        return cupstest::ReadPdf(jobs.front());
    }
    // The console's display lines as printed text reads: blanks collapsed,
    // empty lines (which print nothing) left out.
    QStringList DisplayLines() const { return apptest::PrintedLines(*form_->Memo1()); }
    static QStringList Texts(const std::vector<PdfLine>& lines) {
        QStringList texts;
        for (const PdfLine& line : lines) {
            texts << line.text.simplified();
        }
        return texts;
    }

    testsupport::ErrorBoxSpy boxes_;
};

TEST_F(PrintCommand, HeaderThenTheDisplayLinesWrappedAsTheConsoleWrapsThem) {
    // A long line the console wraps, Polish letters, an empty line, a line
    // break at the very end.
    QByteArray longLine;
    for (int i = 0; i < 12; ++i) {
        longLine += "pomiar " + QByteArray::number(i) + " temperatura 23,5 wilgotno\x9c\xe6 40 ";
    }
    Show("Pocz\xb9tek pomiar\xf3w\r\n" + longLine +
         "\r\n\r\nZa\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1\r\n");
    ASSERT_GT(Form().Memo1()->LineCount(), 5) << "the long line must wrap";

    ClickPrint();
    EXPECT_EQ(boxes_.shown, QStringList());
    const std::vector<PdfPage> pages = PrintedPages();
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<PdfLine> lines = pages[0].Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Texts(lines), QStringList{kHeader} + DisplayLines());

    // Every line at the same left edge; one empty line between the header and
    // the first display line; then one step per display line, the empty
    // display line keeping its place.
    for (const PdfLine& line : lines) {
        EXPECT_NEAR(line.x, lines[0].x, 0.5) << line.text.toStdString();
    }
    ASSERT_GE(lines.size(), 3u);
    const double step = lines[2].top - lines[1].top;
    EXPECT_GT(step, 0.0);
    EXPECT_NEAR(lines[1].top - lines[0].top, 2 * step, 0.5);
    const qint64 count = Form().Memo1()->LineCount();
    // The last printed line is the last display line, after the empty one.
    EXPECT_NEAR(lines.back().top - lines[0].top, double(2 + count - 1) * step, 0.5);
    EXPECT_EQ(Form().Memo1()->Line(count - 2), QByteArray());
}

TEST_F(PrintCommand, EmptyConsolePrintsTheHeaderAlone) {
    ClickPrint();
    const std::vector<PdfPage> pages = PrintedPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Texts(pages[0].Lines()), QStringList{kHeader});
}

TEST_F(PrintCommand, ControlBytesPrintAsTheirPicturesAsTheConsoleShowsThem) {
    // A lone CR, a lone LF, other control bytes, DEL, bytes the code page
    // leaves undefined, a NUL, and a CR at the very end of the text.
    Show(
        QByteArray("before\rafter\r\nA\x01"
                   "B\nC\x1b"
                   "D\x7f"
                   "E\x81"
                   "F\x98"
                   "G\0H\r\nkoniec\r",
                   38));
    ASSERT_EQ(Form().Memo1()->LineCount(), 3);

    ClickPrint();
    EXPECT_EQ(boxes_.shown, QStringList());
    const std::vector<PdfPage> pages = PrintedPages();
    ASSERT_EQ(pages.size(), 1u);
    const QStringList expected = {
        kHeader, QStringLiteral("before\u240dafter"),
        QStringLiteral("A\u2401B\u240aC\u241bD\u2421E\ufffdF\ufffdG\u2400H"),
        QStringLiteral("koniec\u240d")};
    EXPECT_EQ(Texts(pages[0].Lines()).join(u'\n').toStdString(),
              expected.join(u'\n').toStdString());
}

TEST_F(PrintCommand, TabsMoveToTheNextStopEightAverageLetterWidthsApart) {
    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    Show(alphabet + "\r\n\tone\r\nx\ttwo\r\n\t\tthree\r\ntemperatura\tfour\r\n");

    ClickPrint();
    EXPECT_EQ(boxes_.shown, QStringList());
    const std::vector<PdfPage> pages = PrintedPages();
    ASSERT_EQ(pages.size(), 1u);
    std::map<QString, PdfWord> words;
    for (const PdfWord& word : pages[0].words) {
        words[word.text] = word;
    }
    for (const char* text : {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", "one", "x",
                             "two", "three", "temperatura", "four"}) {
        ASSERT_EQ(words.count(QString::fromLatin1(text)), 1u) << text << " in " << [&] {
            QStringList all;
            for (const PdfWord& word : pages[0].words) {
                all << QStringLiteral("%1@%2").arg(word.text).arg(word.xMin);
            }
            return all.join(u' ').toStdString();
        }();
    }
    const PdfWord& letters = words[QString::fromLatin1(alphabet)];
    const double left = letters.xMin;
    const double stop = 8 * (letters.xMax - letters.xMin) / 52;  // in points
    EXPECT_NEAR(words[QStringLiteral("one")].xMin - left, stop, 1.0);
    EXPECT_NEAR(words[QStringLiteral("x")].xMin, left, 0.5);
    EXPECT_NEAR(words[QStringLiteral("two")].xMin - left, stop, 1.0);
    EXPECT_NEAR(words[QStringLiteral("three")].xMin - left, 2 * stop, 1.0);
    const PdfWord& longWord = words[QStringLiteral("temperatura")];
    ASSERT_GT(longWord.xMax - left, stop);
    ASSERT_LT(longWord.xMax - left, 2 * stop);
    EXPECT_NEAR(words[QStringLiteral("four")].xMin - left, 2 * stop, 1.0);
}

TEST_F(PrintCommand, AFailureWhileDrawingAbandonsTheJobAndTheNextPrintWorks) {
    Show("Linia 1\r\nLinia 2\r\nLinia 3\r\n");
    {
        // The header and the first line are drawn, the second fails.
        platform::PrintDrawingFailure failing(
            2, QStringLiteral("Rysowanie nie powiod\u0142o si\u0119"));
        ClickPrint();
        // The lines are drawn on the print's own thread; the box shows once
        // it has ended.
        ASSERT_TRUE(apptest::WaitFor([this] { return !Form().Printing(); }, 60000));
    }
    EXPECT_EQ(boxes_.shown, QStringList{QStringLiteral("Rysowanie nie powiod\u0142o si\u0119.")});
    EXPECT_TRUE(Spooler().NoJobKnown()) << "the half job reached the spooler";

    ClickPrint();
    EXPECT_EQ(boxes_.shown.size(), 1) << boxes_.shown.join(u'|').toStdString();
    const std::vector<PdfPage> pages = PrintedPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Texts(pages[0].Lines()), QStringList({kHeader, "Linia 1", "Linia 2", "Linia 3"}));
}

TEST_F(PrintCommand, LinesThatDoNotFitContinueOnFurtherPagesEachWithTheHeader) {
    QByteArray text;
    for (int i = 1; i <= 250; ++i) {
        text += "Linia " + QByteArray::number(i) + "\r\n";
    }
    Show(text);
    ASSERT_EQ(Form().Memo1()->LineCount(), 250);

    ClickPrint();
    EXPECT_EQ(boxes_.shown, QStringList());
    const std::vector<PdfPage> pages = PrintedPages();
    ASSERT_GE(pages.size(), 2u);

    QStringList printed;
    double step = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const std::vector<PdfLine> lines = pages[p].Lines();
        ASSERT_GE(lines.size(), 2u) << "page " << p + 1;
        EXPECT_EQ(lines[0].text, kHeader) << "page " << p + 1;
        if (step == 0 && lines.size() >= 3) {
            step = lines[2].top - lines[1].top;
        }
        // Each page: the header, an empty line, then the lines one step apart,
        // all of them whole on the page.
        EXPECT_NEAR(lines[1].top - lines[0].top, 2 * step, 0.5) << "page " << p + 1;
        for (std::size_t i = 2; i < lines.size(); ++i) {
            EXPECT_NEAR(lines[i].top - lines[i - 1].top, step, 0.5) << "page " << p + 1;
        }
        EXPECT_LT(lines.back().bottom, pages[p].height) << "page " << p + 1;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            printed << lines[i].text;
        }
        // A full page leaves no room for one more line.
        if (p + 1 < pages.size()) {
            EXPECT_GT(lines.back().top + 2 * step, pages[p].height - lines[0].top)
                << "page " << p + 1 << " is not full";
        }
    }
    EXPECT_EQ(printed, DisplayLines());
}

// Another user's idle connections take every place the spooler has: the
// click is over at once, the print waits on its own thread, and it goes to
// the printer once the spooler answers again.
TEST_F(PrintCommand, AFloodedSpoolerDoesNotHoldTheWindowAndThePrintGoesOnceItAnswers) {
    Show("Linia 1\r\n");
    testsupport::SpoolerFlood flood(qgetenv("CUPS_SERVER"), 150);
    ASSERT_TRUE(flood.Made());
    ClickPrint();
    EXPECT_TRUE(flood.Holding()) << "the click waited for the spooler";
    EXPECT_TRUE(Form().Printing());
    flood.Release();
    ASSERT_TRUE(apptest::WaitFor([this] { return !Form().Printing(); }, 60000));
    ASSERT_EQ(boxes_.shown, QStringList()) << boxes_.shown.join(u'|').toStdString();
    const std::vector<PdfPage> pages = PrintedPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(Texts(pages[0].Lines()), QStringList({kHeader, "Linia 1"}));
}

// The printout's file cannot be written whole: the temporary folder is
// full. Nothing goes to the printer, and the error box says why.
TEST_F(PrintCommand, APrintoutThatCannotBeWrittenSaysSoAndReachesNoPrinter) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const testsupport::Tmpfs full(folder.path(), "size=8k");
    ASSERT_TRUE(full.Mounted());
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(folder.path()));
    for (int i = 1; i <= 400; ++i) {
        Show("Linia " + QByteArray::number(i) + ": temperatura 23,5 C\r\n");
    }
    ClickPrint();
    EXPECT_TRUE(apptest::WaitFor([this] { return !Form().Printing(); }, 60000));
    qputenv("TMPDIR", oldTmp);
    EXPECT_EQ(boxes_.shown,
              QStringList{QStringLiteral("Cannot write the printout: No space left on device.")});
    EXPECT_TRUE(Spooler().NoJobKnown());
}

}  // namespace
