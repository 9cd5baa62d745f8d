/*
 * Runs a private CUPS spooler for printing tests and reads back what was printed. The constructor
 * starts the script's serve command as a child process, and later commands run the same script
 * again with the same folder, so that folder and the CUPS_SERVER variable are what ties the calls
 * together. Stored jobs are found as files under the folder's jobs directory, and their paths can
 * go to the PDF readers, which run command line tools and pick words or fonts out of the tools'
 * output with regular expressions. The calls block without serving events.
 */
#include "tests/support/CupsTestPrinter.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>

namespace cupstest {

namespace {

// A KONSOLA_SOURCE_DIR that is set but empty counts as unset, so the path compiled in is used
// then.
QString Script() {
    QString root = qEnvironmentVariable("KONSOLA_SOURCE_DIR");
    if (root.isEmpty()) {
        root = QStringLiteral(KONSOLA_TEST_SOURCE_DIR);
    }
    return root + QStringLiteral("/tools/cups-test-printer.sh");
}

QString Unescape(QString text) {
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&apos;"), QLatin1String("'"));
    // The ampersand comes last so that nothing is decoded twice: "&amp;lt;" ends as the text
    // "&lt;", where decoding it first would go on to give "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

// "job-12.data" gives 12. A name that does not match has an empty capture, which toInt turns into
// 0.
int JobNumber(const QString& fileName) {
    static const QRegularExpression number(QStringLiteral("^job-(\\d+)\\."));
    return number.match(fileName).captured(1).toInt();
}

}  // namespace

QString Unavailable() {
    if (::geteuid() != 0) {
        return QStringLiteral("printing tests need root: they run a CUPS spooler of their own");
    }
    if (!QFileInfo(QStringLiteral("/usr/sbin/cupsd")).isExecutable()) {
        return QStringLiteral("cupsd is not installed (tools/install-deps.sh all)");
    }
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        return QStringLiteral("pdftotext is not installed (tools/install-deps.sh all)");
    }
    if (!QFileInfo::exists(Script())) {
        return QStringLiteral("tools/cups-test-printer.sh not found");
    }
    return {};
}

// Stops at the first step that fails and keeps its message in error_; the object exists all the
// same, so callers must look at Error() before they use it.
CupsTestPrinter::CupsTestPrinter() : dir_(QStringLiteral("/tmp/konsola-cups-XXXXXX")) {
    error_ = Unavailable();
    if (!error_.isEmpty()) {
        return;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("cannot make a folder for the spooler");
        return;
    }
    const QString socket = dir_.path() + QStringLiteral("/cups.sock");
    // Set in this process's own environment before any child starts, so that the script and lpstat
    // inherit it as well.
    qputenv("CUPS_SERVER", QFile::encodeName(socket));
    // Either variable would override the spooler's default printer in CUPS clients.
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");

    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.start(QStringLiteral("bash"),
                  {Script(), QStringLiteral("-d"), dir_.path(), QStringLiteral("serve")});
    if (!server_.waitForStarted(10000)) {
        error_ = QStringLiteral("cannot start the spooler: ") + server_.errorString();
        return;
    }
    bool ok = false;
    // A started process only proves that bash runs; a command that succeeds shows that the spooler
    // answers. It also leaves no queue behind.
    const QString out = Run({QStringLiteral("none")}, &ok);
    if (!ok) {
        error_ = QStringLiteral("the spooler does not answer: ") + out;
    }
}

// Asks the script to end first and kills it only after 10 s. The body runs before the members are
// destroyed, so the spooler's folder is still there while it shuts down.
CupsTestPrinter::~CupsTestPrinter() {
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }
}

// ok must not be null. The output holds both channels, so a failed command's complaint comes back
// as the result.
QString CupsTestPrinter::Run(const QStringList& args, bool* ok) const {
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("bash"),
              QStringList{Script(), QStringLiteral("-d"), dir_.path()} + args);
    const bool finished = run.waitForFinished(30000);
    *ok = finished && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    return QString::fromLocal8Bit(run.readAll());
}

bool CupsTestPrinter::AddQueue(const QString& name) {
    bool ok = false;
    Run({QStringLiteral("queue"), name}, &ok);
    return ok;
}

bool CupsTestPrinter::DeleteQueue(const QString& name) {
    bool ok = false;
    Run({QStringLiteral("delete"), name}, &ok);
    return ok;
}

bool CupsTestPrinter::Reset() {
    bool ok = false;
    Run({QStringLiteral("none")}, &ok);
    QDir jobs(dir_.path() + QStringLiteral("/jobs"));
    for (const QString& queue : jobs.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The removal stands before "&& ok" so that it still runs for the remaining folders after
        // an earlier failure.
        ok = QDir(jobs.filePath(queue)).removeRecursively() && ok;
    }
    return ok;
}

QStringList CupsTestPrinter::StoredJobs(const QString& queue) const {
    QDir folder(dir_.path() + QStringLiteral("/jobs/") + queue);
    QStringList names = folder.entryList({QStringLiteral("job-*.data")}, QDir::Files);
    // Sorted by number, since by name job-10 would come before job-9.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return JobNumber(a) < JobNumber(b); });
    QStringList paths;
    for (const QString& name : names) {
        paths << folder.filePath(name);
    }
    return paths;
}

// Polls the folder, and more jobs than count also satisfy it.
bool CupsTestPrinter::WaitForStoredJobs(const QString& queue, int count) const {
    QDeadlineTimer deadline(20000);
    while (StoredJobs(queue).size() < count) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

// The title lies beside the data: job-7.data has job-7.title. A missing file gives a visible
// placeholder, which a test's comparison then shows.
QString CupsTestPrinter::JobTitle(const QString& dataFile) {
    QString titleFile = dataFile;
    titleFile.replace(QRegularExpression(QStringLiteral("\\.data$")), QStringLiteral(".title"));
    QFile file(titleFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("<no title file>");
    }
    return QString::fromUtf8(file.readAll());
}

::testing::AssertionResult CupsTestPrinter::NoJobKnown() const {
    QProcess lpstat;
    // "-W all" includes finished jobs, which lpstat leaves out by default.
    lpstat.start(QStringLiteral("lpstat"),
                 {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")});
    if (!lpstat.waitForFinished(30000) || lpstat.exitStatus() != QProcess::NormalExit) {
        return ::testing::AssertionFailure()
               << "lpstat did not run: " << lpstat.errorString().toStdString();
    }
    if (lpstat.exitCode() != 0) {
        return ::testing::AssertionFailure()
               << "lpstat cannot list the jobs (exit code " << lpstat.exitCode()
               << "): " << QString::fromLocal8Bit(lpstat.readAllStandardError()).toStdString();
    }
    const QString jobs = QString::fromLocal8Bit(lpstat.readAllStandardOutput()).trimmed();
    if (!jobs.isEmpty()) {
        return ::testing::AssertionFailure() << "the spooler knows jobs: " << jobs.toStdString();
    }
    return ::testing::AssertionSuccess();
}

std::vector<PdfLine> PdfPage::Lines() const {
    std::vector<PdfWord> sorted = words;
    std::sort(sorted.begin(), sorted.end(), [](const PdfWord& a, const PdfWord& b) {
        // Tops are compared exactly here, as a tolerance would break the strict ordering std::sort
        // needs; the tolerance comes in the grouping below.
        return a.yMin != b.yMin ? a.yMin < b.yMin : a.xMin < b.xMin;
    });
    std::vector<PdfLine> lines;
    for (const PdfWord& word : sorted) {
        // Measured from the top of the line's first word, so small offsets cannot add up: with
        // tops 100.0, 100.4 and 100.9, the second joins the line and the third starts a new one.
        if (lines.empty() || word.yMin - lines.back().top > 0.5) {
            lines.push_back({word.xMin, word.yMin, word.yMax, word.text});
        } else {
            lines.back().text += u' ' + word.text;
            lines.back().bottom = std::max(lines.back().bottom, word.yMax);
        }
    }
    return lines;
}

std::vector<PdfPage> ReadPdf(const QString& file) {
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), file,
                     QStringLiteral("-")});
    if (!pdftotext.waitForFinished(60000) || pdftotext.exitCode() != 0) {
        return {};
    }
    const QString html = QString::fromUtf8(pdftotext.readAllStandardOutput());
    // Groups 1 and 2 are filled for a page, 3 to 7 for a word. The text can stop at the next "<"
    // because pdftotext escapes that character within words.
    static const QRegularExpression tag(QStringLiteral(
        "<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">|"
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">"
        "([^<]*)</word>"));
    std::vector<PdfPage> pages;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) {
            // Tags come in document order, so a word belongs to the page added last.
            pages.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(), {}});
        } else if (!pages.empty()) {
            pages.back().words.push_back({m.captured(3).toDouble(), m.captured(4).toDouble(),
                                          m.captured(5).toDouble(), m.captured(6).toDouble(),
                                          Unescape(m.captured(7))});
        }
    }
    return pages;
}

std::vector<PdfFont> ReadPdfFonts(const QString& file) {
    // Sizes come in whole units of the zoom, which pdftohtml takes up to 3.
    constexpr int kZoom = 3;
    QProcess pdftohtml;
    pdftohtml.start(QStringLiteral("pdftohtml"),
                    {QStringLiteral("-xml"), QStringLiteral("-i"), QStringLiteral("-stdout"),
                     QStringLiteral("-zoom"), QString::number(kZoom), file});
    if (!pdftohtml.waitForFinished(60000) || pdftohtml.exitCode() != 0) {
        return {};
    }
    const QString xml = QString::fromUtf8(pdftohtml.readAllStandardOutput());
    // The optional group drops a subset's tag: "ABCDEF+Courier" gives "Courier".
    static const QRegularExpression spec(QStringLiteral(
        "<fontspec id=\"\\d+\" size=\"(\\d+)\" family=\"(?:[A-Z]{6}\\+)?([^\"]*)\""));
    std::vector<PdfFont> fonts;
    for (auto it = spec.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        // Dividing by the zoom restores points: a reported size of 32 becomes 10.67, and 33
        // becomes 11.
        fonts.push_back({m.captured(2), m.captured(1).toDouble() / kZoom});
    }
    return fonts;
}

}  // namespace cupstest
