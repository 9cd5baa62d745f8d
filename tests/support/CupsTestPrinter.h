#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

// Printing tests against a real CUPS spooler: a private cupsd of the test
// process (tools/cups-test-printer.sh serve) in a folder of its own, with raw
// queues whose backend keeps each job's data.
namespace cupstest {

// Why the spooler cannot run here (not root, cupsd or pdftotext missing);
// empty when it can. Tests skip with this text.
QString Unavailable();

class CupsTestPrinter {
public:
    // Starts the spooler and points this process's CUPS clients at it. The
    // CUPS library reads the server name once per process, so this must
    // happen before the process first asks CUPS anything, and there is one
    // spooler per process.
    CupsTestPrinter();
    ~CupsTestPrinter();
    CupsTestPrinter(const CupsTestPrinter&) = delete;
    CupsTestPrinter& operator=(const CupsTestPrinter&) = delete;

    // Empty when the spooler runs; otherwise what went wrong.
    const QString& Error() const { return error_; }

    // Adds a queue that keeps its jobs and makes it the default printer.
    bool AddQueue(const QString& name);
    bool DeleteQueue(const QString& name);
    // Deletes every queue and every stored job: no printer at all.
    bool Reset();

    // The data files of the jobs a queue has finished, oldest first.
    QStringList StoredJobs(const QString& queue) const;
    // Waits until the queue has finished count jobs; false after 20 s.
    bool WaitForStoredJobs(const QString& queue, int count) const;
    // The title the job of a stored data file was given.
    static QString JobTitle(const QString& dataFile);
    // Succeeds when the spooler knows no job at all, finished or not; fails
    // with the jobs it knows, or with lpstat's own complaint when it cannot
    // be asked (so that a spooler that does not answer never passes for an
    // empty one).
    ::testing::AssertionResult NoJobKnown() const;

private:
    QString Run(const QStringList& args, bool* ok) const;

    QTemporaryDir dir_;
    QProcess server_;
    QString error_;
};

// A test suite that shares one spooler: started before the suite's first
// test, stopped after its last. Each test starts with no queue and no job;
// where the spooler cannot run, every test is skipped. A derived SetUp calls
// this one first and returns when the test was skipped or has failed.
template <class Base = ::testing::Test>
class SpoolerSuite : public Base {
protected:
    static void SetUpTestSuite() { spooler_ = new CupsTestPrinter; }
    static void TearDownTestSuite() {
        delete spooler_;
        spooler_ = nullptr;
    }

    void SetUp() override {
        if (!Unavailable().isEmpty()) {
            GTEST_SKIP() << Unavailable().toStdString();
        }
        ASSERT_TRUE(spooler_->Error().isEmpty()) << spooler_->Error().toStdString();
        ASSERT_TRUE(spooler_->Reset());
        Base::SetUp();
    }

    static CupsTestPrinter& Spooler() { return *spooler_; }

private:
    static inline CupsTestPrinter* spooler_ = nullptr;
};

struct PdfWord {
    double xMin, yMin, xMax, yMax;
    QString text;
};

// One text line: words whose tops are at the same height, left to right.
struct PdfLine {
    double x, top, bottom;
    QString text;
};

struct PdfPage {
    double width = 0, height = 0;  // points
    std::vector<PdfWord> words;
    std::vector<PdfLine> Lines() const;
};

// The pages of a PDF file with the words pdftotext finds on them; empty when
// the file cannot be read.
std::vector<PdfPage> ReadPdf(const QString& file);

struct PdfFont {
    QString family;  // as the file names it, without a subset's tag
    double points;   // to a third of a point
};

// The fonts text of a PDF file is drawn in, each size once, as pdftohtml
// finds them; empty when the file cannot be read.
std::vector<PdfFont> ReadPdfFonts(const QString& file);

}  // namespace cupstest
