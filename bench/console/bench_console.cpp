// Speed and memory of the console, one figure a line as "name: value unit".
//
// Appends go through Console::Append in chunks of 50 bytes, as the receiver
// hands them over, with the event loop run every 256 chunks so that the
// coalesced refreshes (scroll bar, the follow of the end, repaint) are paid
// for inside the figures. The text is a device log: lines
// of 20 to 120 bytes of words, some with Polish letters, ended by CR LF.
//
// Times are CPU time of the UI thread, so that other programs sharing the
// machine's cores do not count, and each figure is the median of several
// rounds; resident memory is read from /proc.
//
// The 1 GB figures (alone with --1GB-only) hold a gigabyte in one console: of the simulated
// device's output (tools/device), and of random bytes. Memory is read once the console has
// compressed what it is going to (as it has at the line's pace); the cold paint is a repaint
// scrolled to a random line, whose block has to be decompressed first; save writes the console
// through the save command's path (platform::SaveFile of Console::Pieces) to a file next to this
// program, wall-clock, as the save waits for the disk. Then the font changes, and the UI thread's
// heartbeat (bench/support/UiHeartbeat.h) gives its longest stall while the text is wrapped again.
#include <malloc.h>
#include <time.h>

#include <QApplication>
#include <QFontInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/support/Figures.h"
#include "bench/support/Resident.h"
#include "bench/support/UiHeartbeat.h"
#include "console/view/Console.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/Exception.h"

using benchsupport::Median;
using benchsupport::Print;
using benchsupport::ResidentBytes;
using benchsupport::SimulatedLog;

namespace {

// CPU time of this thread.
struct Clock {
    using time_point = double;
    static double now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }
};

constexpr qint64 kMB = 1000 * 1000;
constexpr qint64 kGB = 1000 * kMB;
constexpr int kChunk = 50;

double Seconds(Clock::time_point since) {
    return Clock::now() - since;
}

QByteArray DeviceLog(qint64 bytes, unsigned seed) {
    static const char* const words[] = {"temp",
                                        "23.5",
                                        "OK",
                                        "sensor",
                                        "\xb3\xb9"
                                        "cze",
                                        "b\xb3\xb9"
                                        "d",
                                        "napi\xea"
                                        "cie",
                                        "V=12.01",
                                        "#0042",
                                        "status",
                                        "ramka",
                                        "pr\xb9"
                                        "d",
                                        "ERR",
                                        "0x3F"};
    std::mt19937 rng(seed);
    QByteArray out;
    out.reserve(bytes + 200);
    while (out.size() < bytes) {
        const qsizetype target = out.size() + 20 + qsizetype(rng() % 100);
        while (out.size() < target) {
            out += words[rng() % std::size(words)];
            out += ' ';
        }
        out += "\r\n";
    }
    out.truncate(bytes);
    return out;
}

// Hands `total` bytes of the pattern (cycled) to the console in chunks.
void Feed(Console& console, const QByteArray& pattern, qint64 total, int chunk, qint64* offset) {
    qint64 chunks = 0;
    for (qint64 done = 0; done < total; done += chunk) {
        const qint64 at = *offset % (pattern.size() - chunk);
        console.Append(pattern.constData() + at, std::size_t(chunk));
        *offset += chunk;
        if (++chunks % 256 == 0) {
            QCoreApplication::processEvents();
        }
    }
    QCoreApplication::processEvents();
}

double MicrosPerChunk(Console& console, const QByteArray& pattern, qint64 chunks, qint64* offset) {
    const auto start = Clock::now();
    Feed(console, pattern, chunks * kChunk, kChunk, offset);
    return Seconds(start) * 1e6 / double(chunks);
}

QByteArray RandomBytes(qint64 bytes) {
    std::mt19937_64 rng(5);
    QByteArray out(bytes, Qt::Uninitialized);
    for (qint64 i = 0; i + 8 <= bytes; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

std::unique_ptr<Console> NewConsole() {
    auto console = std::make_unique<Console>();
    console->resize(477, 210);  // the main window's console
    console->show();
    QCoreApplication::processEvents();
    return console;
}

// Holds 1 GB of pattern (cycled) in a fresh console, compressed as far as it
// goes; returns the resident bytes it took per byte of text.
double FillGigabyte(Console& console, const QByteArray& pattern, qint64* offset) {
    // What consoles before freed would otherwise be taken again unseen.
    malloc_trim(0);
    const qint64 rssEmpty = ResidentBytes();
    Feed(console, pattern, kGB, kChunk, offset);
    console.Model().PackAll();
    return double(ResidentBytes() - rssEmpty) / double(console.Model().Size());
}

// A font change (as on a move to a screen of another scale) with the view in
// the middle of the text: the UI thread's longest stall until the re-wrap is
// done (the heartbeat, wall-clock), and the wall-clock time until the line
// count is exact. On a loaded machine both count the time other programs
// hold the cores, so the UI thread's own CPU time is given beside them: the
// longest turn of the event loop (the font change itself is the first) and
// the whole re-wrap.
bool RewrapFigures(Console& console) {
    console.ScrollToLine(console.LineCount() / 2);
    QCoreApplication::processEvents();
    QFont font = console.font();
    font.setPixelSize(QFontInfo(font).pixelSize() + 3);
    UiHeartbeat heartbeat;
    QCoreApplication::processEvents();
    heartbeat.Restart();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = Clock::now();
    console.setFont(font);
    double longestTurn = Clock::now() - cpuStart;
    while (console.Model().Rewrapping()) {
        const double turn = Clock::now();
        QCoreApplication::processEvents();
        longestTurn = std::max(longestTurn, Clock::now() - turn);
    }
    const double cpu = Clock::now() - cpuStart;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    QCoreApplication::processEvents();
    heartbeat.Print("rewrap.1GB");
    Print("ui.max_turn_cpu_ms.rewrap.1GB", longestTurn * 1e3, "ms");
    Print("console.rewrap_s.1GB", took.count(), "s");
    Print("console.rewrap_cpu_s.1GB", cpu, "s");
    return console.LineCount() > 0;
}

bool GigabyteFigures() {
    qint64 offset = 0;
    {
        std::unique_ptr<Console> console = NewConsole();
        const double rss = FillGigabyte(*console, SimulatedLog(64 * kMB), &offset);
        Print("console.rss_bytes_per_text_byte.log.1GB", rss, "bytes");
        const QByteArray log = SimulatedLog(8 * kMB);
        Print("console.append_us_per_chunk.1GB",
              Median(5, [&] { return MicrosPerChunk(*console, log, 20000, &offset); }), "us");
        console->Model().PackAll();

        std::mt19937 rng(3);
        Print("console.paint_ms.cold.1GB",
              Median(41,
                     [&] {
                         console->ScrollToLine(qint64(rng() % std::uint64_t(console->LineCount())));
                         const auto start = Clock::now();
                         console->viewport()->repaint();
                         return Seconds(start) * 1e3;
                     }),
              "ms");

        QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/save-XXXXXX"));
        if (!dir.isValid()) {
            std::fprintf(stderr, "bench_console: cannot make a folder\n");
            return false;
        }
        const QString name = dir.filePath(QStringLiteral("konsola.txt"));
        std::vector<double> rates;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            try {
                platform::SaveFile(name, console->Pieces());
            } catch (const platform::Exception& e) {
                std::fprintf(stderr, "bench_console: %s\n", e.what());
                return false;
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            rates.push_back(double(console->Model().Size()) / 1e6 / took.count());
        }
        std::sort(rates.begin(), rates.end());
        Print("save.MBps.1GB", rates[1], "MB/s");

        if (!RewrapFigures(*console)) {
            return false;
        }
    }
    {
        std::unique_ptr<Console> console = NewConsole();
        const double rss = FillGigabyte(*console, RandomBytes(64 * kMB), &offset);
        Print("console.rss_bytes_per_text_byte.random.1GB", rss, "bytes");
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (QCoreApplication::arguments().contains(QStringLiteral("--1GB-only"))) {
        return GigabyteFigures() ? 0 : 1;
    }
    const QByteArray log = DeviceLog(8 * kMB, 1);
    qint64 offset = 0;

    // Appends to an empty console: the first 1 MB, on fresh consoles.
    Print("console.append_us_per_chunk.empty",
          Median(5,
                 [&] {
                     std::unique_ptr<Console> fresh = NewConsole();
                     return MicrosPerChunk(*fresh, log, 20000, &offset);
                 }),
          "us");

    // Resident memory of 200 MB, then appends at 200 MB.
    std::unique_ptr<Console> console = NewConsole();
    const qint64 rssEmpty = ResidentBytes();
    Feed(*console, log, 200 * kMB, kChunk, &offset);
    const qint64 rssFull = ResidentBytes();
    const qint64 held = console->Model().Size();
    Print("console.append_us_per_chunk.200MB",
          Median(5, [&] { return MicrosPerChunk(*console, log, 20000, &offset); }), "us");
    Print("console.rss_bytes_per_text_byte.200MB", double(rssFull - rssEmpty) / double(held),
          "bytes");

    // A full repaint, scrolled to the middle of the text.
    console->ScrollToLine(console->LineCount() / 2);
    QCoreApplication::processEvents();
    Print("console.paint_ms.200MB",
          Median(5,
                 [&] {
                     const int paints = 40;
                     const auto start = Clock::now();
                     for (int i = 0; i < paints; ++i) {
                         console->viewport()->repaint();
                     }
                     return Seconds(start) * 1e3 / paints;
                 }),
          "ms");

    // Appends while the reader reads in the middle: a selection there, the
    // view scrolled to it, so it stays while the text grows.
    const qint64 middle = console->Model().Size() / 2;
    console->Select(middle, middle + 500);
    console->ScrollToLine(console->Model().LineOf(middle));
    Print("console.append_us_per_chunk.200MB.reading_in_the_middle",
          Median(5, [&] { return MicrosPerChunk(*console, log, 20000, &offset); }), "us");

    const int width = console->Model().WrapWidth();
    const AdvanceTable table = console->Model().Advances();
    console.reset();

    // Display lines of 100 MB laid out from scratch at the console's width.
    {
        ConsoleText text;
        text.SetAdvances(table);
        for (qint64 done = 0; done < 100 * kMB; done += 64 * 1024) {
            const qint64 n = std::min<qint64>(64 * 1024, 100 * kMB - done);
            text.Append(log.constData() + done % (log.size() - n), std::size_t(n));
        }
        qint64 lines = 0;
        Print("console.display_lines_s.100MB",
              Median(3,
                     [&] {
                         text.SetWrapWidth(1 << 30);  // no wrapping, untimed
                         text.FinishRewrap();
                         const auto start = Clock::now();
                         text.SetWrapWidth(width);
                         text.FinishRewrap();
                         lines = text.LineCount();
                         return Seconds(start);
                     }),
              "s");
        if (lines <= 0) {
            return 1;
        }
    }

    // Appends to one 10 MB line without a break: words, a single word, blanks.
    // The figure is the slowest of the three.
    double worst = 0;
    for (char kind : {'w', 'x', ' '}) {
        QByteArray line = kind == 'w' ? log : QByteArray(8 * kMB, kind);
        if (kind == 'w') {
            line.replace("\r\n", "  ");
        }
        std::unique_ptr<Console> c = NewConsole();
        qint64 at = 0;
        Feed(*c, line, 10 * kMB, 64 * 1024 - 64 * 1024 % kChunk, &at);
        worst = std::max(worst, Median(3, [&] { return MicrosPerChunk(*c, line, 20000, &at); }));
    }
    Print("console.long_line_append_us_per_chunk.10MB", worst, "us");

    return GigabyteFigures() ? 0 : 1;
}
