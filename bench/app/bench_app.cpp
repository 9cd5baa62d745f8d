// The main window's commands, one figure a line as "name: value unit":
//   save.MBps.200MB      a 200 MB console written through the save command's
//                        writing path (the file next to this program, so on
//                        the machine's disk), median of 5;
//   save.MBps.1GB, ui.max_stall_ms.save.1GB
//                        a 1 GB console saved once, the longest the UI thread
//                        went without an answer meanwhile (UiHeartbeat);
//   ui.max_stall_ms.clear.1GB, console.rss_after_clear_MB.1GB
//                        "Wyczyść" of that console: the UI thread's longest
//                        stall, and the resident memory once the text is
//                        freed, above the window's fresh start;
//   print.s.10000lines   "Drukuj" on a console of 10 000 display lines:
//                        from the click until the job is with the spooler,
//                        on a CUPS queue of its own (tools/cups-test-printer.sh;
//                        needs root), median of 3;
//   ui.max_stall_ms.print.1Mlines, print.rss_growth_MB.1Mlines, print.s.1Mlines
//                        "Drukuj" on a console of 1 000 000 display lines:
//                        the UI thread's longest stall from the click to the
//                        print's end, the peak resident memory meanwhile above
//                        that before the click, and the time it took.
//                        (Both print more than 100 pages: the question
//                        before them is answered Yes as soon as it shows.)
//   ui.max_stall_ms.a11y_text.1GB
//                        the accessible interface's whole text
//                        (text(0, characterCount()), a screen reader's
//                        GetText(0, -1)) of that console, scrolled to lines
//                        here and there, ten times;
//   ui.max_stall_ms.word_move.300MB_line, ui.max_stall_ms.word_select.300MB_line,
//   ui.max_stall_ms.line_keys.300MB_line
//                        Ctrl+Left at the end of one 300 MB word (a device
//                        sending one endless token), a double-click in its
//                        middle, and End, Home, the arrows, the page keys
//                        and Ctrl+Shift+Right there, ten times each;
//   ui.max_stall_ms.word_move.300MB_blanks, ui.max_stall_ms.line_keys.300MB_blanks
//                        the same on 300 MB of blanks, one display line:
//                        Ctrl+Right from its start, and the line's keys;
//   ui.max_stall_ms.marks.300MB_blanks
//                        there, the find dialog's marks of a blank painted
//                        and taken away, ten times;
//   ui.max_stall_ms.find.2500MB
//                        the find dialog on a console of 2 500 MB (its
//                        text in the middle, and one 1 MB before a place
//                        near the end): "Find Next" for a text that occurs
//                        once, from the end (the whole text scanned, wrapping,
//                        then counted), for one that every line holds (found
//                        at once, then all 50 million counted: every block
//                        read) and for one that is not there, each until the
//                        search and its count are done;
//   find.first_match_ms.2500MB
//                        there, "Find Next" upwards for the text 1 MB before
//                        the selection: from the click until the match is
//                        the console's selection (the snapshot taken on the
//                        UI thread included), median of 9;
//   serial.max_handover_wait_ms.<action>
//                        the longest the receiver waited in its hand-over
//                        for the UI thread while an action ran on a console
//                        of 1 GB: a simulated device on COM1 streams at
//                        115200 baud's pace (twelve times the line's) into
//                        the window's own port connection, and the
//                        receiver's state is looked at every 0.2 ms (rewrap:
//                        a font change; save; a11y_text; clear; print: a
//                        second print of the console of 1 000 000 display
//                        lines; word_move: Ctrl+Left at the end of the 300 MB
//                        word, over and over; find: the find dialog's search
//                        for a text every line holds and its count, then for
//                        one that is not there).
// With --x11-copy, on X11 (bench/app/copy-paste.sh runs it under Xvfb), on a
// console of 1 GB:
//   ui.max_stall_ms.copy.1GB   Ctrl+A, Ctrl+C: from the copy until another
//                        program sees the clipboard offered;
//   ui.max_stall_ms.paste.1GB, paste.s.1GB
//                        another program (a connection of its own, on a
//                        thread here) pastes all of it, through INCR;
//   copy.rss_growth_bytes_per_byte.1GB
//                        the peak resident size during both above the size
//                        before the copy, per byte copied;
//   ui.max_stall_ms.print_after_font_change.1GB, print_after_font_change.first_page_s.1GB
//                        "Drukuj" right after a font change, from the click
//                        until the print's thread has laid out its lines and
//                        drawn its first page (then cancelled);
//   serial.max_handover_wait_ms.<action> while the device streams, for
//                        print_after_font_change, copy and paste.
//   ui.job_end_latency_ms
//                        a job's end reaching the UI thread: the longest
//                        time, over 20 background jobs whose work lasts
//                        from 0 to 57 ms, from the work's end on its thread
//                        to the job's end on the UI thread (the event loop
//                        otherwise idle).
// Times are wall-clock: the commands wait for the system. --jobs-only gives
// the figures of the background jobs alone (the job's end, save.MBps.200MB
// and the print figures), --handover-only the hand-over figures alone,
// --reader-only those of the reader's actions (a11y_text, word_move,
// word_select, line_keys), --find-only those of the find dialog.
#include <unistd.h>

#include <QEventLoop>
#include <atomic>
#include <fstream>
#include <thread>

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/BackgroundJob.h"
#include "app/PrintJob.h"
#include "app/main1.h"
#include "app/main1Testing.h"
#include "bench/support/Resident.h"
#include "bench/support/UiHeartbeat.h"
#include "bench/support/WindowDriving.h"
#include "console/view/Console.h"
#include "console/view/ConsoleFind.h"
#include "dialogs/FindDialog.h"
#include "platform/gui/Application.h"
#include "platform/gui/ApplicationTesting.h"
#include "platform/system/Exception.h"
#include "serial/PortConnection.h"
#include "tests/support/FileSpooler.h"
#include "tests/support/SystemTree.h"
#include "tools/device/SimDevice.h"
#include "tools/xwindow/XSelectionClient.h"

using benchsupport::ResidentBytes;
using benchsupport::SimulatedLog;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double SecondsOf(const std::function<void()>& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Saves the console as the command does, the event loop running until the
// save has ended.
void SaveAndWait(TForm1& form, const QString& name) {
    form.SaveConsoleAs(name);
    RunUntil([&form] { return !form.Saving(); });
}

// Runs the event loop for ms milliseconds.
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs action `times` times from the event loop, ms apart, as a user's
// clicks or key presses come.
void Repeatedly(int times, int ms, const std::function<void()>& action) {
    for (int i = 0; i < times; ++i) {
        QTimer::singleShot(0, action);
        RunFor(ms);
    }
}

// The accessible interface's whole text of the console, as a screen reader
// asks for it; false when it is empty or more than the console offers.
bool AskAccessibleText(Console& console) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&console);
    QAccessibleTextInterface* text = iface != nullptr ? iface->textInterface() : nullptr;
    if (text == nullptr) {
        return false;
    }
    const qsizetype n = text->text(0, text->characterCount()).size();
    return n > 0 && n <= Console::kAccessibleBytes;
}

// The same, scrolled to lines here and there first; false when an answer
// was wrong.
bool AccessibleTextHereAndThere(Console& console, int times) {
    bool ok = true;
    int round = 0;
    Repeatedly(times, 20, [&] {
        console.ScrollToLine(console.LineCount() / (times + 1) * ++round);
        ok = AskAccessibleText(console) && ok;
    });
    return ok;
}

bool SaveFigure(TForm1& form) {
    constexpr qint64 kSize = 200 * 1000 * 1000;
    form.Memo1()->Clear();
    Fill(*form.Memo1(), kSize);
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/save-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_app: cannot make a folder\n");
        return false;
    }
    const QString name = dir.filePath(QStringLiteral("konsola.txt"));
    std::vector<double> rates;
    for (int run = 0; run < 5; ++run) {
        try {
            rates.push_back(double(kSize) / 1e6 / SecondsOf([&] { SaveAndWait(form, name); }));
        } catch (const platform::Exception& e) {
            std::fprintf(stderr, "bench_app: %s\n", e.what());
            return false;
        }
    }
    std::printf("save.MBps.200MB: %.0f MB/s\n", Median(rates));
    std::fflush(stdout);
    form.Memo1()->Clear();
    return true;
}

// The longest time from a job's work's end on its thread to its end on the
// UI thread, over jobs whose work lasts from 0 to 57 ms.
bool JobEndFigure() {
    double longest = 0;
    for (int i = 0; i < 20; ++i) {
        Clock::time_point workEnded;  // by the job's thread, read at its end
        bool ended = false;
        double latency = 0;
        BackgroundJob job(
            [&workEnded, workMs = i * 3](BackgroundJob::Thread&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(workMs));
                workEnded = Clock::now();
            },
            [&](const BackgroundJob::End&) {
                latency =
                    std::chrono::duration<double, std::milli>(Clock::now() - workEnded).count();
                ended = true;
            });
        RunUntil([&ended] { return ended; });
        longest = std::max(longest, latency);
    }
    std::printf("ui.job_end_latency_ms: %.1f ms\n", longest);
    std::fflush(stdout);
    return true;
}

// The accessible interface's whole text of the console of 1 GB it holds.
bool AccessibleTextFigure(TForm1& form, UiHeartbeat& heartbeat) {
    QCoreApplication::processEvents();
    heartbeat.Restart();
    if (!AccessibleTextHereAndThere(*form.Memo1(), 10)) {
        std::fprintf(stderr, "bench_app: the accessible text is not what the console offers\n");
        return false;
    }
    heartbeat.Print("a11y_text.1GB");
    return true;
}

bool GigabyteFigures(TForm1& form, qint64 freshResident) {
    constexpr qint64 kSize = 1000 * 1000 * 1000;
    form.Memo1()->Clear();
    Fill(*form.Memo1(), kSize);
    form.Memo1()->Model().PackAll();
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/save-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_app: cannot make a folder\n");
        return false;
    }
    const QString name = dir.filePath(QStringLiteral("konsola.txt"));
    UiHeartbeat heartbeat;
    const double seconds = SecondsOf([&] { SaveAndWait(form, name); });
    if (QFileInfo(name).size() != kSize) {
        std::fprintf(stderr, "bench_app: the 1 GB save did not write 1 GB\n");
        return false;
    }
    std::printf("save.MBps.1GB: %.0f MB/s\n", double(kSize) / 1e6 / seconds);
    heartbeat.Print("save.1GB");
    QFile::remove(name);

    if (!AccessibleTextFigure(form, heartbeat)) {
        return false;
    }

    heartbeat.Restart();
    form.Button1Click();
    // The stall, if any, shows at the next beats.
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    heartbeat.Print("clear.1GB");
    form.Memo1()->Model().WaitCleared();
    std::printf("console.rss_after_clear_MB.1GB: %.1f MB\n",
                double(ResidentBytes() - freshResident) / 1e6);
    std::fflush(stdout);
    return true;
}

// "Find Next" in the find dialog for text, in direction, from the console's
// selection, the event loop running until the search and its count are
// done; a box that says nothing was found is closed. False when the match
// is not where it should be (found: its start, or -1 for none).
bool FindAndWait(TForm1& form, const QString& text, FindDirection direction, qint64 found) {
    form.FindAsked();
    TFindDialog* dialog = form.FindDialog();
    dialog->findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(text);
    dialog
        ->findChild<QRadioButton*>(direction == FindDirection::Up ? QStringLiteral("RadioButton1")
                                                                  : QStringLiteral("RadioButton2"))
        ->setChecked(true);
    dialog->Button1Click();
    ConsoleFind& find = form.Memo1()->Find();
    RunUntil([&find] { return !find.Searching() && !find.Counting(); });
    if (QMessageBox* box = dialog->NotFoundBox()) {
        box->close();
    }
    const qint64 at = find.Shown() ? find.Shown()->start : -1;
    if (at != found) {
        std::fprintf(stderr, "bench_app: \"%s\" found at %lld, not %lld\n", qPrintable(text),
                     static_cast<long long>(at), static_cast<long long>(found));
        return false;
    }
    return true;
}

// What the receiver went through while an action ran: the longest wait in
// one hand-over, and how many hand-overs there were.
struct HandOverWaits {
    double longestMs = 0;
    int handOvers = 0;
};

// Streams into the window's port while action runs (it returns once the
// action is done, running the event loop meanwhile), and watches the
// receiver's state from a thread of its own.
HandOverWaits WatchHandOvers(TForm1& form, device::SimDevice& device,
                             const std::function<void()>& action) {
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        device::LogStream stream(7);
        device::Stream(device, stream, 12 * device::kLineBytesPerSecond, stop);
    });
    // Streaming for a moment before the action.
    QEventLoop warm;
    QTimer::singleShot(300, &warm, &QEventLoop::quit);
    warm.exec();

    HandOverWaits waits;
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        using State = serial::PortConnection::ReceiverAt;
        bool inHandOver = false;
        Clock::time_point since;
        while (watching.load()) {
            const bool now = form.Port().ReceiverState() == State::HandingOver;
            const Clock::time_point t = Clock::now();
            if (now && !inHandOver) {
                since = t;
                ++waits.handOvers;
            }
            if (now) {
                waits.longestMs = std::max(
                    waits.longestMs, std::chrono::duration<double, std::milli>(t - since).count());
            }
            inHandOver = now;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    action();
    // What the action left behind (freeing, a last refresh) has a moment too.
    QEventLoop after;
    QTimer::singleShot(300, &after, &QEventLoop::quit);
    after.exec();
    watching.store(false);
    watcher.join();
    stop.store(true);
    sender.join();
    return waits;
}

// Prints the hand-over figure of one action, and whether there was one.
bool PrintHandOverFigure(const char* name, const HandOverWaits& waits) {
    if (waits.handOvers == 0) {
        std::fprintf(stderr, "bench_app: no hand-over during the %s\n", name);
        return false;
    }
    std::printf("serial.max_handover_wait_ms.%s: %.1f ms\n", name, waits.longestMs);
    std::fflush(stdout);
    return true;
}

// The hand-over figure of each action on a console of 1 GB. An action runs
// until it is done; a new one (the print) is one more line here.
bool HandOverFigures(TForm1& form, device::SimDevice& device) {
    struct Action {
        const char* name;
        std::function<void()> run;
    };
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/save-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_app: cannot make a folder\n");
        return false;
    }
    Console& console = *form.Memo1();
    const Action actions[] = {
        {"rewrap",
         [&] {
             QFont font = console.font();
             font.setPixelSize(QFontInfo(font).pixelSize() + 3);
             console.setFont(font);
             RunUntil([&] { return !console.Model().Rewrapping(); });
         }},
        {"save", [&] { SaveAndWait(form, dir.filePath(QStringLiteral("konsola.txt"))); }},
        {"a11y_text", [&] { AccessibleTextHereAndThere(console, 25); }},
        {"find",
         [&] {
             console.Select(0, 0);
             FindAndWait(form, QStringLiteral("temperatura"), FindDirection::Down,
                         console.Model().Mid(0, 100).indexOf("temperatura"));
             FindAndWait(form, QStringLiteral("timeout"), FindDirection::Down, -1);
             form.FindDialog()->hide();
         }},
        {"clear", [&] { form.Button1Click(); }},
    };
    console.Clear();
    Fill(console, 1000 * 1000 * 1000);
    console.Model().PackAll();
    for (const Action& a : actions) {
        HandOverWaits waits;
        try {
            waits = WatchHandOvers(form, device, a.run);
        } catch (const platform::Exception& e) {
            std::fprintf(stderr, "bench_app: %s: %s\n", a.name, e.what());
            return false;
        }
        if (!PrintHandOverFigure(a.name, waits)) {
            return false;
        }
    }
    console.Model().WaitCleared();
    return true;
}

// A CUPS spooler of the benchmark's own with one queue, the default printer.
class Spooler {
public:
    Spooler() : dir_(QStringLiteral("/tmp/konsola-bench-cups-XXXXXX")) {}
    ~Spooler() {
        if (started_) {
            Script({QStringLiteral("remove")});
        }
    }
    QString Start() {
        if (::geteuid() != 0) {
            return QStringLiteral("needs root to run a CUPS spooler of its own");
        }
        if (!dir_.isValid()) {
            return QStringLiteral("cannot make a folder for the spooler");
        }
        started_ = true;
        if (!Script({QStringLiteral("start"), QStringLiteral("konsola-bench")})) {
            return QStringLiteral("the spooler did not start");
        }
        qputenv("CUPS_SERVER", QFile::encodeName(dir_.path() + QStringLiteral("/cups.sock")));
        qunsetenv("PRINTER");
        qunsetenv("LPDEST");
        return QString();
    }

private:
    bool Script(QStringList args) {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script.setStandardOutputFile(QProcess::nullDevice());
        args.prepend(dir_.path());
        args.prepend(QStringLiteral("-d"));
        args.prepend(QStringLiteral(KONSOLA_SOURCE_DIR "/tools/cups-test-printer.sh"));
        script.start(QStringLiteral("bash"), args);
        return script.waitForFinished(60000) && script.exitCode() == 0;
    }

    QTemporaryDir dir_;
    bool started_ = false;
};

// Prints the console as the command does, the event loop running until the
// print has ended; false when it raised or showed an error.
bool PrintAndWait(TForm1& form) {
    bool failed = false;
    const applicationtesting::ErrorBox::Scope box(
        applicationtesting::errorBox, [&failed](const QString& text, const QString&) {
            std::fprintf(stderr, "bench_app: %s\n", qPrintable(text));
            failed = true;
        });
    try {
        form.Button2Click();
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "bench_app: %s\n", e.what());
        failed = true;
    }
    RunUntil([&form] { return !form.Printing(); });
    return !failed;
}

// The peak resident size from here on (VmHWM, reset through clear_refs).
void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
qint64 PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "VmHWM:") {
            qint64 kB = 0;
            status >> kB;
            return kB * 1024;
        }
    }
    return 0;
}

// A console of `count` display lines.
bool ShowLines(TForm1& form, int count) {
    form.Memo1()->Clear();
    QByteArray text;
    for (int i = 1; i <= count; ++i) {
        text += "Linia " + QByteArray::number(i) + ": temperatura 23,5 C, wilgotno\x9c\xe6 40%\r\n";
        if (text.size() >= 1000 * 1000 || i == count) {
            form.Memo1()->Append(text.constData(), std::size_t(text.size()));
            text.clear();
        }
    }
    if (form.Memo1()->LineCount() != count) {
        std::fprintf(stderr, "bench_app: the console shows %lld lines, not %d\n",
                     static_cast<long long>(form.Memo1()->LineCount()), count);
        return false;
    }
    return true;
}

bool PrintFigure(TForm1& form, device::SimDevice& device) {
    Spooler spooler;
    const QString why = spooler.Start();
    if (!why.isEmpty()) {
        std::fprintf(stderr, "bench_app: the print figures left out: %s\n", qPrintable(why));
        return true;
    }
    if (!ShowLines(form, 10000)) {
        return false;
    }
    std::vector<double> times;
    for (int run = 0; run < 3; ++run) {
        bool ok = true;
        times.push_back(SecondsOf([&] { ok = PrintAndWait(form); }));
        if (!ok) {
            return false;
        }
    }
    std::printf("print.s.10000lines: %.2f s\n", Median(times));
    std::fflush(stdout);

    if (!ShowLines(form, 1000 * 1000)) {
        return false;
    }
    const qint64 before = ResidentBytes();
    ResetPeakResident();
    UiHeartbeat heartbeat;
    bool ok = true;
    const double seconds = SecondsOf([&] { ok = PrintAndWait(form); });
    if (!ok) {
        return false;
    }
    heartbeat.Print("print.1Mlines");
    std::printf("print.rss_growth_MB.1Mlines: %.0f MB\n",
                double(PeakResidentBytes() - before) / 1e6);
    std::printf("print.s.1Mlines: %.1f s\n", seconds);
    std::fflush(stdout);
    // The receiver meanwhile: the same print again while the device streams.
    const HandOverWaits waits = WatchHandOvers(form, device, [&] { ok = PrintAndWait(form); });
    if (!ok || !PrintHandOverFigure("print", waits)) {
        return false;
    }
    form.Memo1()->Clear();
    return true;
}

// Runs the event loop until work, on a thread of its own, has returned.
void RunBeside(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
        work();
        done.store(true);
    });
    RunUntil([&done] { return done.load(); });
    thread.join();
}

// Ctrl+A, Ctrl+C, and the event loop until another program sees the
// clipboard offered.
bool CopyAll(Console& console) {
    console.SelectAll();
    console.Copy();
    bool offered = false;
    RunBeside([&offered] {
        xwindow::XSelectionClient other;
        for (int i = 0; i < 5000 && !offered; ++i) {
            offered = other.Targets("CLIPBOARD").contains("UTF8_STRING");
            if (!offered) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    });
    if (!offered) {
        std::fprintf(stderr, "bench_app: the copy was not offered on the clipboard\n");
    }
    return offered;
}

// Another program pastes the clipboard, counting the bytes and dropping them.
bool PasteAll(qint64 atLeast) {
    xwindow::XSelectionClient::Result r;
    RunBeside([&r] {
        xwindow::XSelectionClient other;
        r = other.Fetch("CLIPBOARD", "UTF8_STRING", 20000, {}, false);
    });
    if (!r.ok || r.bytes < atLeast) {
        std::fprintf(stderr, "bench_app: the paste gave %lld bytes: %s\n",
                     static_cast<long long>(r.bytes), qPrintable(r.error));
        return false;
    }
    return true;
}

// A font change, then "Drukuj" at once, held after its first page and
// cancelled there.
bool PrintAfterFontChange(TForm1& form, const QString& printout, UiHeartbeat* heartbeat) {
    Console& console = *form.Memo1();
    QFont font = console.font();
    const int size = QFontInfo(font).pixelSize();
    font.setPixelSize(size + 3);
    console.setFont(font);
    if (!console.Model().Rewrapping()) {
        std::fprintf(stderr, "bench_app: the font change from %d px did not re-wrap\n", size);
        return false;
    }
    const testsupport::PrintToFile toFile(printout);
    PrintBetweenPages gate;
    std::atomic<bool> reached{false};
    std::thread waiter([&] {
        gate.WaitReached();
        reached.store(true);
    });
    if (heartbeat != nullptr) {
        heartbeat->Restart();
    }
    const auto start = Clock::now();
    bool ok = true;
    try {
        form.Button2Click();
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "bench_app: %s\n", e.what());
        ok = false;
    }
    if (ok) {
        RunUntil([&] { return reached.load(); });
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (heartbeat != nullptr) {
        heartbeat->Print("print_after_font_change.1GB");
        std::printf("print_after_font_change.first_page_s.1GB: %.2f s\n", seconds);
        std::fflush(stdout);
    }
    if (form.Printing()) {
        form.CurrentPrint()->Cancel();
    }
    gate.Release();
    waiter.join();
    RunUntil([&] { return !form.Printing() && !console.Model().Rewrapping(); });
    return ok;
}

bool CopyFigures(TForm1& form, device::SimDevice& device) {
    constexpr qint64 kSize = 1000 * 1000 * 1000;
    Console& console = *form.Memo1();
    console.Clear();
    Fill(console, kSize);
    console.Model().PackAll();
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/print-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_app: cannot make a folder\n");
        return false;
    }
    const QString printout = dir.filePath(QStringLiteral("printout.pdf"));

    const qint64 before = ResidentBytes();
    ResetPeakResident();
    UiHeartbeat heartbeat;
    if (!CopyAll(console)) {
        return false;
    }
    heartbeat.Print("copy.1GB");
    heartbeat.Restart();
    const auto start = Clock::now();
    if (!PasteAll(kSize)) {
        return false;
    }
    heartbeat.Print("paste.1GB");
    std::printf("paste.s.1GB: %.1f s\n",
                std::chrono::duration<double>(Clock::now() - start).count());
    std::printf("copy.rss_growth_bytes_per_byte.1GB: %.3f\n",
                double(PeakResidentBytes() - before) / double(kSize));
    std::fflush(stdout);

    if (!PrintAfterFontChange(form, printout, &heartbeat)) {
        return false;
    }

    // The receiver meanwhile: chunks go to the end, the copy is taken last,
    // and the paste pastes the copy, whatever the console holds by then.
    struct Action {
        const char* name;
        std::function<bool()> run;
    };
    const Action actions[] = {
        {"print_after_font_change", [&] { return PrintAfterFontChange(form, printout, nullptr); }},
        {"copy", [&] { return CopyAll(console); }},
        {"paste", [&] { return PasteAll(kSize); }},
    };
    for (const Action& a : actions) {
        bool ok = true;
        const HandOverWaits waits = WatchHandOvers(form, device, [&] { ok = a.run(); });
        if (!ok || !PrintHandOverFigure(a.name, waits)) {
            return false;
        }
    }
    return true;
}

// A key press and its release, as the keyboard sends them.
void Key(Console& console, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&console, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(&console, &release);
}

// A double-click at a point of the console.
void DoubleClick(Console& console, QPointF at) {
    QWidget* vp = console.viewport();
    const QPointF global = vp->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(vp, &twice);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
}

// The console holding nothing but `bytes` bytes of one value.
void FillWith(Console& console, char byte, qint64 bytes) {
    console.Clear();
    console.Model().WaitCleared();
    const QByteArray piece(1000 * 1000, byte);
    for (qint64 done = 0; done < bytes; done += piece.size()) {
        console.Append(piece.constData(), std::size_t(piece.size()));
    }
    console.Model().PackAll();
    console.Refresh();
}

// The keys that go by display lines, from the caret where it is, once each.
void LineKeys(Console& console) {
    for (const Qt::Key key :
         {Qt::Key_End, Qt::Key_Home, Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp}) {
        Key(console, key);
    }
    Key(console, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
}

// The reader's keys and double-click on text without an end in sight, ten
// times each: one 300 MB word (a device sending one endless token: Ctrl+Left
// at its end, a double-click in its middle, the keys of the lines), and 300
// MB of blanks, which make one display line (Ctrl+Right from its start, the
// keys of the line). Word moves look 64 KiB at most, so each goes on from
// where the last one stopped. Then the receiver's waits while Ctrl+Left runs
// over and over.
bool WordMoveFigures(TForm1& form, device::SimDevice& device) {
    constexpr qint64 kRun = 300 * 1000 * 1000;
    Console& console = *form.Memo1();
    bool ok = true;
    UiHeartbeat heartbeat;
    auto figure = [&](const char* name, const std::function<void()>& action) {
        QCoreApplication::processEvents();
        heartbeat.Restart();
        Repeatedly(10, 20, action);
        heartbeat.Print(name);
    };

    FillWith(console, 'x', kRun);
    auto ctrlLeft = [&] {
        console.Select(kRun, kRun);
        Key(console, Qt::Key_Left, Qt::ControlModifier);
        ok = ok && console.Model().Caret() < kRun && console.Model().Caret() > kRun / 2;
    };
    figure("word_move.300MB_line", ctrlLeft);
    console.ScrollToLine(console.LineCount() / 2);
    console.Refresh();
    figure("word_select.300MB_line", [&] {
        DoubleClick(console, QPointF(60, 20));
        ok = ok && console.Model().HasSelection();
    });
    figure("line_keys.300MB_line", [&] { LineKeys(console); });

    FillWith(console, ' ', kRun);
    figure("word_move.300MB_blanks", [&] {
        console.Select(0, 0);
        Key(console, Qt::Key_Right, Qt::ControlModifier);
        ok = ok && console.Model().Caret() > 0 && console.Model().Caret() < kRun;
    });
    figure("line_keys.300MB_blanks", [&] { LineKeys(console); });
    // The find dialog's marks, every blank a match, painted over that line.
    const auto blank = std::make_shared<const FindPattern>(FindQuery{" ", false, false});
    figure("marks.300MB_blanks", [&] {
        console.SetMarks(blank);
        console.viewport()->repaint();
        ok = ok && !console.MarkedIn(0, 100).empty();
        console.SetMarks(nullptr);
        console.viewport()->repaint();
    });
    if (!ok) {
        std::fprintf(stderr, "bench_app: a word move or the word selection went wrong\n");
        return false;
    }

    FillWith(console, 'x', kRun);
    HandOverWaits waits;
    try {
        waits = WatchHandOvers(form, device, [&] { Repeatedly(25, 20, ctrlLeft); });
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "bench_app: word_move: %s\n", e.what());
        return false;
    }
    const bool printed = PrintHandOverFigure("word_move", waits);
    console.Clear();
    console.Model().WaitCleared();
    return printed;
}

// What the reader's actions cost on a console too large to read whole: the
// accessible text of 1 GB, the word moves on one 300 MB word, and the
// receiver's waits meanwhile.
bool ReaderFigures(TForm1& form, device::SimDevice& device) {
    Console& console = *form.Memo1();
    console.Clear();
    Fill(console, 1000 * 1000 * 1000);
    console.Model().PackAll();
    UiHeartbeat heartbeat;
    if (!AccessibleTextFigure(form, heartbeat)) {
        return false;
    }
    HandOverWaits waits;
    try {
        waits = WatchHandOvers(form, device, [&] { AccessibleTextHereAndThere(console, 25); });
    } catch (const platform::Exception& e) {
        std::fprintf(stderr, "bench_app: a11y_text: %s\n", e.what());
        return false;
    }
    return PrintHandOverFigure("a11y_text", waits) && WordMoveFigures(form, device);
}

// Appends `bytes` bytes of the simulated device's log (a 64 MB stretch of its
// lines, cycled, as bench_find has it) to the console, in 64 KiB pieces.
void FillWithLog(Console& console, qint64 bytes) {
    static const QByteArray log = SimulatedLog(64 * 1000 * 1000);
    constexpr qint64 kPiece = 64 * 1024;
    static qint64 cycle = 0;
    for (qint64 left = bytes; left > 0;) {
        const qint64 n = std::min(left, kPiece);
        console.Append(log.constData() + cycle % (log.size() - kPiece), std::size_t(n));
        cycle += n;
        left -= n;
    }
}

// The find dialog on a console of 2 500 MB of the simulated device's log:
// the UI thread's longest stall through the whole scans and counts, and the
// first match 1 MB away.
bool FindFigures(TForm1& form) {
    constexpr qint64 kTotal = 2500LL * 1000 * 1000;
    constexpr qint64 kMB = 1000 * 1000;
    Console& console = *form.Memo1();
    console.Clear();
    console.Model().WaitCleared();
    const QByteArray rare = " ALARM: czujnik 7 nie odpowiada ";
    const QByteArray near = " Stacja Gda\xf1sk nie odpowiada ";
    const qint64 caret = kTotal - 500 * kMB;
    FillWithLog(console, kTotal / 2);
    const qint64 rareAt = console.Model().Size() + 1;
    console.Append(rare.constData(), std::size_t(rare.size()));
    FillWithLog(console, caret - kMB - console.Model().Size());
    const qint64 nearAt = console.Model().Size() + 1;
    console.Append(near.constData(), std::size_t(near.size()));
    FillWithLog(console, kTotal - console.Model().Size());
    console.Model().PackAll();
    console.Refresh();
    std::printf("# find: %lld bytes in %zu blocks\n",
                static_cast<long long>(console.Model().Size()),
                console.Model().Store().BlockCount());

    bool ok = true;
    // The dialog is made at its first opening, once a run (as the progress
    // dialog's first showing, that costs the toolkit several milliseconds):
    // apart from the searches.
    const auto opening = Clock::now();
    form.FindAsked();
    QCoreApplication::processEvents();
    std::printf("# find: the dialog's first opening %.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - opening).count());
    UiHeartbeat heartbeat;
    const qint64 end = console.Model().Size();
    double longest = 0;
    // One search and its count, timed, with the UI thread's longest stall.
    auto phase = [&](const char* what, const QString& text, qint64 from, qint64 found) {
        console.Select(from, from);
        QCoreApplication::processEvents();
        heartbeat.Restart();
        const auto start = Clock::now();
        ok = FindAndWait(form, text, FindDirection::Down, found) && ok;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const qint64 counted = console.Find().Counted() ? console.Find().Counted()->matches : 0;
        std::printf("# find: %s: %.2f s with its count (%lld matches), longest stall %.1f ms\n",
                    what, seconds, static_cast<long long>(counted), heartbeat.MaxStallMs());
        longest = std::max(longest, heartbeat.MaxStallMs());
    };
    phase("a text that occurs once, from the end", QStringLiteral("alarm: czujnik 7"), end, rareAt);
    const QByteArray head = console.Model().Mid(0, 4096);
    phase("a text every few lines hold, from the start", QStringLiteral("temperatura"), 0,
          head.indexOf("temperatura"));
    phase("an absent text", QStringLiteral("timeout"), 0, -1);
    std::printf("ui.max_stall_ms.find.2500MB: %.1f ms\n", longest);
    std::fflush(stdout);

    std::vector<double> firsts;
    ConsoleFind& find = console.Find();
    for (int round = 0; round < 9 && ok; ++round) {
        console.Select(caret, caret);
        form.FindAsked();
        TFindDialog* dialog = form.FindDialog();
        dialog->findChild<QLineEdit*>(QStringLiteral("Edit1"))
            ->setText(QString::fromUtf8("stacja gdańsk"));
        dialog->findChild<QRadioButton*>(QStringLiteral("RadioButton1"))->setChecked(true);
        QCoreApplication::processEvents();
        Clock::time_point shown;
        const QMetaObject::Connection watch = QObject::connect(&find, &ConsoleFind::Changed, [&] {
            if (find.Shown() && shown == Clock::time_point()) {
                shown = Clock::now();
            }
        });
        const auto click = Clock::now();
        dialog->Button1Click();
        RunUntil([&] { return shown != Clock::time_point(); });
        QObject::disconnect(watch);
        firsts.push_back(std::chrono::duration<double, std::milli>(shown - click).count());
        ok = find.Shown()->start == nearAt && !find.Shown()->wrapped && ok;
        RunUntil([&find] { return !find.Counting(); });
    }
    form.FindDialog()->hide();
    std::printf("find.first_match_ms.2500MB: %.1f ms\n", Median(firsts));
    std::fflush(stdout);
    console.Clear();
    console.Model().WaitCleared();
    if (!ok) {
        std::fprintf(stderr, "bench_app: a search found the wrong match\n");
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // None of this machine's serial devices: a system of its own, and a
    // `ports` file that maps COM1 to a simulated device (silent until the
    // hand-over figures) and the other names to nothing.
    const testsupport::SystemTree system;
    device::SimDevice device;
    QTemporaryDir config;
    QFile ports(config.filePath(QStringLiteral("ports")));
    if (!system.Made() || !ports.open(QIODevice::WriteOnly) ||
        ports.write(testsupport::PortsMappingEveryName(
            config.path(), {QByteArray::fromStdString(device.PortPath())})) < 0) {
        std::fprintf(stderr, "bench_app: cannot make a system and settings of its own\n");
        return 1;
    }
    ports.close();
    qputenv("KONSOLA_CONFIG_DIR", QFile::encodeName(config.path()));
    platform::TApplication app(argc, argv);
    app.SetTitle(QStringLiteral("konsolaNERQ"));
    // Nobody answers the start-up dialogs: each is closed as it appears.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    closer.start(10);
    TForm1 form(nullptr, QByteArray("COM1"));
    closer.stop();
    form.show();
    // The question before a printout of more than 100 pages, answered Yes as
    // soon as it shows (the print figures count it in).
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->isVisible() && box->button(QMessageBox::Yes) != nullptr) {
            box->button(QMessageBox::Yes)->click();
        }
    });
    answerer.start(5);
    QCoreApplication::processEvents();

    if (QCoreApplication::arguments().contains(QStringLiteral("--handover-only"))) {
        return HandOverFigures(form, device) && WordMoveFigures(form, device) ? 0 : 1;
    }
    if (QCoreApplication::arguments().contains(QStringLiteral("--reader-only"))) {
        return ReaderFigures(form, device) ? 0 : 1;
    }
    if (QCoreApplication::arguments().contains(QStringLiteral("--find-only"))) {
        return FindFigures(form) ? 0 : 1;
    }
    if (QCoreApplication::arguments().contains(QStringLiteral("--x11-copy"))) {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            std::fprintf(stderr, "bench_app: --x11-copy runs on X11 (bench/app/copy-paste.sh)\n");
            return 1;
        }
        return CopyFigures(form, device) ? 0 : 1;
    }
    if (QCoreApplication::arguments().contains(QStringLiteral("--jobs-only"))) {
        return JobEndFigure() && SaveFigure(form) && PrintFigure(form, device) ? 0 : 1;
    }
    const qint64 freshResident = ResidentBytes();
    const bool ok = JobEndFigure() && GigabyteFigures(form, freshResident) && SaveFigure(form) &&
                    PrintFigure(form, device) && HandOverFigures(form, device) &&
                    WordMoveFigures(form, device) && FindFigures(form);
    return ok ? 0 : 1;
}
