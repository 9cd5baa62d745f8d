// The printing object against a real CUPS spooler of the test's own, with
// queues that keep each job's PDF; pdftotext reads the text and positions back.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFontDatabase>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/Application.h"
#include "platform/gui/Fonts.h"
#include "platform/print/Printer.h"
#include "platform/print/Spool.h"
#include "platform/system/CodePage.h"
#include "platform/system/Exception.h"
#include "tests/support/CupsTestPrinter.h"
#include "tests/support/ErrorBoxSpy.h"
#include "tests/support/Errors.h"
#include "tests/support/StuckSpooler.h"

namespace {

using cupstest::CupsTestPrinter;
using cupstest::PdfLine;
using cupstest::PdfPage;
using platform::TPrinter;
using testsupport::MessageOf;

const QString kHeader = QStringLiteral("Kestrona International - wydruk z konsoli");

// Console lines as the device sends them (Windows-1250 bytes) and as the
// printout must read.
struct ConsoleLine {
    QByteArray bytes;
    const char* printed;
};
const std::vector<ConsoleLine> kConsoleLines = {
    {"Pomiar 1: 23,5 C", "Pomiar 1: 23,5 C"},
    {"Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1", "Zażółć gęślą jaźń"},
    {"\xa5\xca\xa3\xd1\xd3\x8c\x8f\xaf \xb9\xea\xb3\xf1\xf3\x9c\x9f\xbf", "ĄĘŁŃÓŚŹŻ ąęłńóśźż"},
    {"Koniec", "Koniec"},
};

// The spooler as a new run of the program knows it: nothing read yet.
std::shared_ptr<platform::SpoolSink> NewSpooler() {
    return std::make_shared<platform::SpoolerSink>();
}

double PointsToPixels(double points, int dpi) {
    return points * dpi / 72.0;
}

class PrinterTest : public cupstest::SpoolerSuite<> {
protected:
    // The one job the queue has finished, as pages.
    std::vector<PdfPage> OnlyJob(const QString& queue) {
        if (!Spooler().WaitForStoredJobs(queue, 1)) {
            ADD_FAILURE() << "no job reached " << queue.toStdString();
            return {};
        }
        const QStringList jobs = Spooler().StoredJobs(queue);
        EXPECT_EQ(jobs.size(), 1);
        return cupstest::ReadPdf(jobs.front());
    }

    // Prints one line and ends the job.
    static void PrintLine(TPrinter& printer, const QString& text) {
        printer.BeginDoc();
        printer.Canvas()->TextOut(20, 0, text);
        printer.EndDoc();
    }
};

TEST_F(PrinterTest, HeaderAndConsoleLinesComeOutInOrderAtTheirPlaces) {
    ASSERT_TRUE(Spooler().AddQueue(QStringLiteral("store")));
    TPrinter printer(NewSpooler());
    printer.SetTitle(QString());
    printer.BeginDoc();
    auto* canvas = printer.Canvas();
    const int a = canvas->TextHeight(QStringLiteral("Kestrona International"));
    const int b = canvas->TextHeight(QStringLiteral("Kestrona Int."));
    const int dpi = printer.Resolution();
    const int pageHeight = printer.PageHeight();
    int n = 0;
    canvas->TextOut(20, (a + 10) * n, kHeader);
    n += 2;
    QStringList expected{kHeader};
    for (const ConsoleLine& line : kConsoleLines) {
        canvas->TextOut(20, (b + 10) * n, platform::cp1250::Decode(line.bytes));
        expected << QString::fromUtf8(line.printed);
        ++n;
    }
    printer.EndDoc();
    EXPECT_FALSE(printer.Printing());

    ASSERT_TRUE(Spooler().WaitForStoredJobs(QStringLiteral("store"), 1));
    const QStringList jobs = Spooler().StoredJobs(QStringLiteral("store"));
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(CupsTestPrinter::JobTitle(jobs.front()), QString());  // empty document name

    const auto pages = cupstest::ReadPdf(jobs.front());
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<PdfLine> lines = pages[0].Lines();
    QStringList printed;
    for (const PdfLine& line : lines) {
        printed << line.text;
    }
    ASSERT_EQ(printed, expected);

    // Every line starts at the same x; the first console line is two steps of
    // (B + 10) below the header and each further line one step below.
    for (const PdfLine& line : lines) {
        EXPECT_NEAR(line.x, lines[0].x, 0.5) << line.text.toStdString();
    }
    EXPECT_NEAR(PointsToPixels(lines[1].top - lines[0].top, dpi), 2.0 * (b + 10), 2.0);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        EXPECT_NEAR(PointsToPixels(lines[i].top - lines[i - 1].top, dpi), double(b + 10), 2.0);
    }
    // y is the top of the character cell: the header starts at the top of the
    // printable area, which sits between equal margins above and below it.
    const double topMargin = (PointsToPixels(pages[0].height, dpi) - pageHeight) / 2.0;
    EXPECT_NEAR(PointsToPixels(lines[0].top, dpi), topMargin, b / 4.0);
}

TEST_F(PrinterTest, TextHeightIsTheLineHeightOfAnEightPointFontAtThePrintersResolution) {
    ASSERT_TRUE(Spooler().AddQueue(QStringLiteral("store")));
    TPrinter printer(NewSpooler());
    printer.BeginDoc();
    auto* canvas = printer.Canvas();
    const int dpi = printer.Resolution();
    const int height = canvas->TextHeight(QStringLiteral("Kestrona International"));
    for (const char* text : {"Kestrona Int.", "g", "\xc5\xbb\xc3\xb3\xc5\x82w", ""}) {
        EXPECT_EQ(canvas->TextHeight(QString::fromUtf8(text)), height) << text;
    }
    // A line of an 8-point font is a little taller than 8 points.
    const double eightPoints = 8.0 * dpi / 72.0;
    EXPECT_GE(height, eightPoints);
    EXPECT_LE(height, 1.5 * eightPoints);
    EXPECT_EQ(canvas->Font().pointSize(), 8);
    printer.EndDoc();
}

// The windows' face, "MS Sans Serif" of fonts-wine, has bitmaps of three
// pixel sizes only, which print as specks at a printer's resolution: where
// it is not an outline font, text prints in Liberation Sans at 8 points.
TEST_F(PrinterTest, WhereTheWindowsFaceIsBitmapOnlyTextPrintsInLiberationSansAtEightPoints) {
    platform::RegisterFonts();
    if (QFontDatabase::isSmoothlyScalable(QStringLiteral("MS Sans Serif"))) {
        GTEST_SKIP() << "\"MS Sans Serif\" is an outline font here";
    }
    ASSERT_TRUE(Spooler().AddQueue(QStringLiteral("store")));
    TPrinter printer(NewSpooler());
    PrintLine(printer, kHeader);
    ASSERT_TRUE(Spooler().WaitForStoredJobs(QStringLiteral("store"), 1));
    const std::vector<cupstest::PdfFont> fonts =
        cupstest::ReadPdfFonts(Spooler().StoredJobs(QStringLiteral("store")).front());
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].family, QStringLiteral("LiberationSans"));
    EXPECT_NEAR(fonts[0].points, 8.0, 0.2);
}

TEST_F(PrinterTest, NewPageStartsASecondPageAndPageHeightIsThePrintableHeight) {
    ASSERT_TRUE(Spooler().AddQueue(QStringLiteral("store")));
    TPrinter printer(NewSpooler());
    printer.BeginDoc();
    auto* canvas = printer.Canvas();
    const int b = canvas->TextHeight(QStringLiteral("Kestrona Int."));
    const int dpi = printer.Resolution();
    const int pageHeight = printer.PageHeight();
    canvas->TextOut(20, 0, kHeader);
    // The lowest line that fits on the page.
    canvas->TextOut(20, pageHeight - b, QStringLiteral("ostatnia linia strony"));
    printer.NewPage();
    canvas->TextOut(20, 0, kHeader);
    canvas->TextOut(20, 2 * (b + 10), QStringLiteral("druga strona"));
    printer.EndDoc();

    const auto pages = OnlyJob(QStringLiteral("store"));
    ASSERT_EQ(pages.size(), 2u);
    const auto first = pages[0].Lines();
    const auto second = pages[1].Lines();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].text, kHeader);
    EXPECT_EQ(first[1].text, QStringLiteral("ostatnia linia strony"));
    EXPECT_LE(first[1].bottom, pages[0].height);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].text, kHeader);
    EXPECT_EQ(second[1].text, QStringLiteral("druga strona"));

    // A raw queue names no paper: the page is A4 less margins of 10 points,
    // at 1200 dots per inch, the page the toolkit's printer gave such a
    // queue (its printable height then was 13699 pixels), so the lines per
    // page are what they always were.
    EXPECT_EQ(dpi, 1200);
    EXPECT_NEAR(pages[0].height, 841.9, 0.5);
    EXPECT_NEAR(pageHeight, 13699, 1);
    EXPECT_NEAR(PointsToPixels(first[1].top - first[0].top, dpi), double(pageHeight - b), 2.0);
}

TEST_F(PrinterTest, WithoutAnyPrinterTheErrorBoxSaysSoAndNoJobIsMade) {
    testsupport::ErrorBoxSpy boxes;
    TPrinter printer(NewSpooler());
    const bool finished = platform::Guard([&] { PrintLine(printer, kHeader); });

    EXPECT_FALSE(finished);
    EXPECT_EQ(boxes.shown, QStringList{"There is no default printer currently selected."});
    EXPECT_FALSE(printer.Printing());
    EXPECT_EQ(printer.PrinterName(), QString());
    EXPECT_TRUE(Spooler().NoJobKnown());
}

// What a printer learns from the spooler is kept with the spooler's sink:
// each print of a run has a printer of its own, and all of them go by the
// list and the default of the first answer.
TEST_F(PrinterTest, PrinterListIsReadOnceSoALaterPrinterIsNotSeen) {
    const std::shared_ptr<platform::SpoolSink> run = NewSpooler();
    TPrinter early(run);
    EXPECT_EQ(MessageOf([&] { PrintLine(early, kHeader); }),
              QStringLiteral("There is no default printer currently selected"));

    ASSERT_TRUE(Spooler().AddQueue(QStringLiteral("later")));
    EXPECT_EQ(MessageOf([&] { PrintLine(early, kHeader); }),
              QStringLiteral("There is no default printer currently selected"));
    EXPECT_FALSE(early.Printing());
    TPrinter next(run);
    EXPECT_EQ(MessageOf([&] { PrintLine(next, kHeader); }),
              QStringLiteral("There is no default printer currently selected"));
    EXPECT_TRUE(Spooler().NoJobKnown());

    // A new run reads the list afresh and finds the printer.
    TPrinter fresh(NewSpooler());
    EXPECT_EQ(MessageOf([&] { PrintLine(fresh, QStringLiteral("nowy")); }), QString());
    EXPECT_EQ(fresh.PrinterName(), QStringLiteral("later"));
    const auto pages = OnlyJob(QStringLiteral("later"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].Lines().at(0).text, QStringLiteral("nowy"));
}

TEST_F(PrinterTest, TheFirstDefaultPrinterIsKeptWhenTheDefaultChanges) {
    ASSERT_TRUE(Spooler().AddQueue(QStringLiteral("first")));
    const std::shared_ptr<platform::SpoolSink> run = NewSpooler();
    TPrinter printer(run);
    PrintLine(printer, QStringLiteral("jeden"));
    ASSERT_TRUE(Spooler().AddQueue(QStringLiteral("second")));  // now the default
    PrintLine(printer, QStringLiteral("dwa"));
    TPrinter next(run);
    PrintLine(next, QStringLiteral("trzy"));

    EXPECT_EQ(printer.PrinterName(), QStringLiteral("first"));
    EXPECT_EQ(next.PrinterName(), QStringLiteral("first"));
    ASSERT_TRUE(Spooler().WaitForStoredJobs(QStringLiteral("first"), 3));
    EXPECT_EQ(Spooler().StoredJobs(QStringLiteral("second")), QStringList());
    const QStringList jobs = Spooler().StoredJobs(QStringLiteral("first"));
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(cupstest::ReadPdf(jobs[1]).at(0).Lines().at(0).text, QStringLiteral("dwa"));
    EXPECT_EQ(cupstest::ReadPdf(jobs[2]).at(0).Lines().at(0).text, QStringLiteral("trzy"));
}

TEST_F(PrinterTest, APrinterThatWentAwayIsNotValidAndNothingGoesElsewhere) {
    ASSERT_TRUE(Spooler().AddQueue(QStringLiteral("gone")));
    TPrinter printer(NewSpooler());
    PrintLine(printer, QStringLiteral("jeden"));
    ASSERT_TRUE(Spooler().WaitForStoredJobs(QStringLiteral("gone"), 1));
    ASSERT_TRUE(Spooler().DeleteQueue(QStringLiteral("gone")));

    // No printer at all: the toolkit would fall back to a nameless PDF file.
    EXPECT_EQ(MessageOf([&] { PrintLine(printer, kHeader); }),
              QStringLiteral("Printer selected is not valid"));
    EXPECT_FALSE(printer.Printing());

    // Another printer: the toolkit would quietly print there instead.
    ASSERT_TRUE(Spooler().AddQueue(QStringLiteral("other")));
    EXPECT_EQ(MessageOf([&] { PrintLine(printer, kHeader); }),
              QStringLiteral("Printer selected is not valid"));
    EXPECT_FALSE(printer.Printing());
    EXPECT_TRUE(Spooler().NoJobKnown());
    EXPECT_EQ(Spooler().StoredJobs(QStringLiteral("other")), QStringList());
}

// The queue goes while the job is drawn: drawing and pages go on as ever,
// and the end says that the job did not reach the printer.
TEST_F(PrinterTest, AJobTheSpoolerDoesNotTakeSaysSo) {
    ASSERT_TRUE(Spooler().AddQueue(QStringLiteral("vanishing")));
    TPrinter printer(NewSpooler());
    printer.BeginDoc();
    printer.Canvas()->TextOut(20, 0, kHeader);
    ASSERT_TRUE(Spooler().DeleteQueue(QStringLiteral("vanishing")));
    printer.NewPage();
    printer.Canvas()->TextOut(20, 0, kHeader);
    const QString message = MessageOf([&] { printer.EndDoc(); });
    EXPECT_EQ(message.toStdString(),
              "Cannot send the printout to vanishing: The printer or class does not exist.");
    EXPECT_FALSE(printer.Printing());
    EXPECT_TRUE(Spooler().NoJobKnown());
}

TEST_F(PrinterTest, AnAbortedJobReachesNoPrinterAndTheNextJobPrints) {
    ASSERT_TRUE(Spooler().AddQueue(QStringLiteral("store")));
    TPrinter printer(NewSpooler());
    printer.BeginDoc();
    printer.Canvas()->TextOut(20, 0, kHeader);
    printer.NewPage();
    printer.Canvas()->TextOut(20, 0, QStringLiteral("po\u0142owa"));
    printer.Abort();
    EXPECT_FALSE(printer.Printing());
    EXPECT_TRUE(Spooler().NoJobKnown());

    // A job still open when the printer object is destroyed is abandoned too.
    {
        TPrinter left(NewSpooler());
        left.BeginDoc();
        left.Canvas()->TextOut(20, 0, kHeader);
    }
    EXPECT_TRUE(Spooler().NoJobKnown());

    PrintLine(printer, QStringLiteral("nast\u0119pny"));
    const auto pages = OnlyJob(QStringLiteral("store"));
    ASSERT_EQ(pages.size(), 1u);
    const auto lines = pages[0].Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, QStringLiteral("nast\u0119pny"));
    // The spooler lists the job that printed, so the empty lists above were
    // read from it.
    EXPECT_FALSE(Spooler().NoJobKnown());
}

// A spooler that takes the connection and never answers, as a stopped one
// does, or one that takes no more connections, its queue filled by other
// clients: it is waited for as long as the time-out, and then the error
// says so (not that there is no printer); a caller that gives up leaves the
// wait at once, silently, however long the time-out.
TEST(PrinterWithoutAnswer, ASpoolerThatNeverAnswersIsWaitedForOnlySoLong) {
    {
        testsupport::SilentSpooler full(false);
        ASSERT_TRUE(full.Listening());
        TPrinter printer(NewSpooler(), TPrinter::Timing{200});
        EXPECT_EQ(MessageOf([&] { printer.BeginDoc(); }),
                  QStringLiteral("The print spooler did not answer within 0.2 s"))
            << "a spooler whose queue of connections is full";
        EXPECT_TRUE(full.Holding());
    }
    testsupport::SilentSpooler spooler;
    ASSERT_TRUE(spooler.Listening());
    TPrinter printer(NewSpooler(), TPrinter::Timing{200});
    EXPECT_EQ(MessageOf([&] { printer.BeginDoc(); }),
              QStringLiteral("The print spooler did not answer within 0.2 s"));
    EXPECT_FALSE(printer.Printing());
    EXPECT_TRUE(spooler.Holding()) << "the spooler's silence ended the wait";
    const int asked = spooler.Connections();
    EXPECT_GE(asked, 1);

    TPrinter patient(NewSpooler(), TPrinter::Timing{3600 * 1000});
    bool abandoned = false;
    try {
        // Given up once the spooler has its question.
        patient.BeginDoc([&] { return spooler.Connections() > asked; });
    } catch (const platform::EAbort&) {
        abandoned = true;
    }
    EXPECT_TRUE(abandoned);
    EXPECT_TRUE(spooler.Holding());
    EXPECT_FALSE(patient.Printing());
}

TEST(PrinterWithoutJob, DrawingAndMeasuringAreRefused) {
    TPrinter printer(NewSpooler());
    const QString notPrinting = QStringLiteral("Printer is not currently printing");
    EXPECT_EQ(MessageOf([&] { printer.Canvas()->TextOut(20, 0, kHeader); }), notPrinting);
    EXPECT_EQ(MessageOf([&] { printer.Canvas()->TextHeight(kHeader); }), notPrinting);
    EXPECT_EQ(MessageOf([&] { printer.NewPage(); }), notPrinting);
    EXPECT_EQ(MessageOf([&] { printer.EndDoc(); }), notPrinting);
    EXPECT_EQ(MessageOf([&] { printer.Abort(); }), notPrinting);
    EXPECT_EQ(MessageOf([&] { (void)printer.PageHeight(); }), notPrinting);
}

}  // namespace
