// bench_serial: the serial link's figures, device to console.
//
// A simulated device on a pseudo-terminal, the port connection and its
// receiver, the hand-over to the UI thread, and the console view, shown
// (offscreen), with its coalesced refreshes and repaints.
//
//   serial.latency_ms.p99            a byte written to the device until the
//                                    console has it, idle UI
//   serial.throughput_MBps           the whole path with no pacing
//   serial.cpu_us_per_chunk.lines    process CPU (all threads; the simulated
//   serial.cpu_us_per_chunk.endless  device's sender, which stands for another
//                                    program, left out) per 50 bytes taken in,
//                                    unpaced, for 80-character CR LF lines /
//                                    one endless line
//   serial.chunks_per_handover.lines / .endless
//                                    chunks the UI thread takes per wake-up
//   serial.shutdown_ms               the longest stop of the receiver (with the
//                                    port's close) while data streams
//   serial.idle_cpu_percent          port open, no data, 10 s, of one core,
//                                    with the console's caret at rest
//   serial.reconnect_ms              the port's device reappearing at its path
//                                    (after it went away) until its first byte
//                                    is in the console; median of 7
//   serial.gone_cpu_percent          the port's device gone, waited for, 10 s,
//                                    of one core, with the caret at rest
//   serial.shutdown_waiting_ms       the longest stop of a connection whose
//                                    device has gone and is waited for
//   serial.holder_scan_ms            the look for another program that has the
//                                    device open, through a procfs of its own
//                                    with 500 processes of 20 open files each
//                                    (links to /dev/null, /dev/zero, / and a
//                                    folder), none of them the device; the
//                                    thread's CPU time, median of 9
//   serial.holder_scan_ms.hostile    the same look through this machine's procfs
//                                    with 400 processes more that share one
//                                    table of 20,000 open files, each named
//                                    in a device folder (none the device);
//                                    wall time, median of 5
//   ui.max_stall_ms.holder_look      the UI thread's longest stall while the
//                                    port connection opens a port meanwhile
//   serial.freed_reopen_ms           another program that holds the port open
//                                    (without a lock) ends, until the port is
//                                    open; median of 7
//   serial.allocations_per_chunk     heap allocations on the receive path (the
//                                    receiver and the hand-over)
//   serial.console_allocations_per_chunk
//                                    the console's own: its storage growing,
//                                    its refreshes and repaints
//
// The unpaced runs check that the console holds exactly the bytes sent.
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/serial/AllocCounter.h"
#include "bench/serial/SharedTable.h"
#include "bench/serial/ViewConsole.h"
#include "bench/support/UiHeartbeat.h"
#include "console/view/ConsoleTesting.h"
#include "platform/gui/Application.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/PortUsers.h"
#include "platform/system/SysRoots.h"
#include "platform/system/SysRootsTesting.h"
#include "serial/PortConnection.h"
#include "tests/support/Headless.h"
#include "tests/support/SystemTree.h"
#include "tools/device/SimDevice.h"

namespace {

using Clock = std::chrono::steady_clock;

// The application object, which also sorts the UI thread's work: what it
// does for the console's widgets and timers (refresh, caret blink, painting)
// counts as the console's allocations, and the hand-over's wake-ups are
// counted.
class BenchApplication : public platform::TApplication {
public:
    using TApplication::TApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::SockAct && qobject_cast<QSocketNotifier*>(receiver)) {
            wakeups.fetch_add(1, std::memory_order_relaxed);
        }
        if (event->type() == QEvent::Timer || receiver->isWidgetType() ||
            receiver->isWindowType()) {
            alloccount::InConsole console;
            return TApplication::notify(receiver, event);
        }
        return TApplication::notify(receiver, event);
    }

    std::atomic<std::uint64_t> wakeups{0};
};

BenchApplication* App() {
    return static_cast<BenchApplication*>(QCoreApplication::instance());
}

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Opens the connection's port and serves events until the open has answered
// (it runs away from the UI thread); true when the port opened.
bool OpenAndWait(serial::PortConnection& connection) {
    connection.OpenPort();
    QDeadlineTimer deadline(10000);
    while (connection.Opening() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const platform::HANDLE h = connection.PortHandle();
    return !connection.Opening() && h != platform::NULL_HANDLE &&
           h != platform::INVALID_HANDLE_VALUE;
}

// The port connection on COM1, mapped to a fresh simulated device.
struct Rig {
    explicit Rig(const QString& configDir) {
        QFile ports(configDir + "/ports");
        if (ports.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            ports.write(testsupport::PortsMappingEveryName(
                configDir, {QByteArray::fromStdString(device.PortPath())}));
        }
        ports.close();
        connection.SetPortName("COM1");
        ok = OpenAndWait(connection);
        connection.StartReceiver();
    }
    ~Rig() { connection.Shutdown(); }

    device::SimDevice device;
    ViewConsole console;
    serial::PortConnection connection{console};
    bool ok = false;
};

double LatencyP99(const QString& configDir, int samples) {
    Rig rig(configDir);
    std::vector<double> latencies;
    latencies.reserve(std::size_t(samples));
    std::atomic<std::int64_t> writtenAt{0};
    std::atomic<int> received{0};
    QEventLoop loop;
    rig.console.OnChunk = [&](const char*, std::size_t) {
        const auto now = Clock::now().time_since_epoch().count();
        latencies.push_back(double(now - writtenAt.load()) / 1e6);
        if (received.fetch_add(1) + 1 == samples) {
            loop.quit();
        }
    };
    std::thread writer([&] {
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> gap(10, 150);
        for (int i = 0; i < samples; ++i) {
            // A random moment, so that writes land anywhere in a read's 100 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
            writtenAt.store(Clock::now().time_since_epoch().count());
            rig.device.Write("x", 1);
            while (received.load() <= i) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    });
    loop.exec();
    writer.join();
    std::sort(latencies.begin(), latencies.end());
    const auto index = std::size_t(std::ceil(0.99 * double(latencies.size()))) - 1;
    return latencies[index];
}

struct StreamFigures {
    double megabytesPerSecond = 0;
    double cpuMicrosecondsPerChunk = 0;
    double chunksPerHandOver = 0;
    std::uint64_t allocations = 0;
    std::uint64_t consoleAllocations = 0;
    std::uint64_t chunks = 0;
    bool intact = false;  // the console holds exactly the bytes sent
};

// True when the text (a console's pieces) is pattern repeated, the last
// repetition possibly cut short.
bool IsRepetitionOf(const platform::PieceVisitor& text, const std::string& pattern) {
    std::size_t at = 0;  // where in pattern the next byte falls
    return text([&](QByteArrayView piece) {
        while (!piece.isEmpty()) {
            const qsizetype n = std::min(piece.size(), qsizetype(pattern.size() - at));
            if (piece.first(n) != QByteArrayView(pattern.data() + at, n)) {
                return false;
            }
            piece = piece.sliced(n);
            at = (at + std::size_t(n)) % pattern.size();
        }
        return true;
    });
}

// Sends pattern as fast as the line takes it, for warm-up plus the measured
// window, and measures the window.
StreamFigures Unpaced(const QString& configDir, const std::string& pattern) {
    Rig rig(configDir);
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        alloccount::ExcludeThisThread();
        while (!stop.load() && rig.device.Write(pattern)) {
        }
    });
    clockid_t senderClock{};
    pthread_getcpuclockid(sender.native_handle(), &senderClock);

    QEventLoop loop;
    StreamFigures f;
    double cpu0 = 0, senderCpu0 = 0;
    std::uint64_t bytes0 = 0, chunks0 = 0, wakeups0 = 0;
    Clock::time_point t0;
    QTimer begin, end;
    begin.setSingleShot(true);
    end.setSingleShot(true);
    QObject::connect(&begin, &QTimer::timeout, [&] {
        end.start(3000);  // before counting: starting a timer allocates
        t0 = Clock::now();
        bytes0 = rig.console.Bytes();
        chunks0 = rig.console.Chunks();
        wakeups0 = App()->wakeups.load();
        senderCpu0 = CpuSeconds(senderClock);
        cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        alloccount::Start();
    });
    QObject::connect(&end, &QTimer::timeout, [&] {
        alloccount::Stop();
        const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        const double senderCpu = CpuSeconds(senderClock) - senderCpu0;
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        const auto bytes = rig.console.Bytes() - bytes0;
        f.chunks = rig.console.Chunks() - chunks0;
        const auto wakeups = App()->wakeups.load() - wakeups0;
        f.allocations = alloccount::Count();
        f.consoleAllocations = alloccount::ConsoleCount();
        f.megabytesPerSecond = double(bytes) / seconds / 1e6;
        f.cpuMicrosecondsPerChunk = (cpu - senderCpu) * 1e6 / (double(bytes) / 50.0);
        f.chunksPerHandOver = wakeups > 0 ? double(f.chunks) / double(wakeups) : 0;
        loop.quit();
    });
    begin.start(500);  // warm-up
    loop.exec();
    stop.store(true);
    rig.device.Vanish();  // releases a sender waiting for room
    sender.join();
    rig.connection.Shutdown();
    f.intact = IsRepetitionOf(rig.console.view.Pieces(), pattern);
    return f;
}

// The longest Shutdown() of a few taken while data streams unpaced: half of
// them while the UI thread serves chunks, half while it is busy elsewhere and
// the receiver waits in its hand-over.
double ShutdownMs(const QString& configDir, const std::string& pattern, int rounds) {
    double longest = 0;
    for (int i = 0; i < rounds; ++i) {
        Rig rig(configDir);
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            while (!stop.load() && rig.device.Write(pattern)) {
            }
        });
        QEventLoop loop;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
        if (i % 2 == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // UI busy
        }
        const auto t0 = Clock::now();
        rig.connection.Shutdown();
        longest =
            std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        stop.store(true);
        rig.device.Vanish();
        sender.join();
    }
    return longest;
}

// Runs the UI thread's event loop for ms.
void Serve(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds or ms have passed; false then.
template <class F>
bool ServeUntil(F done, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        Serve(5);
    }
    return true;
}

// Waits until the console's caret rests, as it does Console::kCaretRestMs
// after the user's last key press, click or focus change; the rest is
// shortened here so that the figure does not wait for it. The window takes
// the focus (and starts the blinking) once it has been activated, so that
// comes first. False when the caret does not rest.
bool LetCaretRest(Console& view) {
    ServeUntil([&] { return view.hasFocus(); }, 2000);
    Console::Testing::SetCaretRest(view, 200);
    if (!ServeUntil([&] { return !Console::Testing::CaretBlinking(view); }, 5000)) {
        std::fprintf(stderr, "bench_serial: the console's caret does not rest\n");
        return false;
    }
    return true;
}

// COM1 as an adapter whose link comes and goes with it, as udev's
// /dev/serial/by-id links do.
struct HotPlugRig {
    explicit HotPlugRig(const QString& configDir) : link(configDir + "/ttyHOT") {
        QFile ports(configDir + "/ports");
        if (ports.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            ports.write(testsupport::PortsMappingEveryName(configDir, {QFile::encodeName(link)}));
        }
        ports.close();
        Plug();
        connection.SetPortName("COM1");
        ok = OpenAndWait(connection);
        connection.StartReceiver();
    }
    ~HotPlugRig() { connection.Shutdown(); }

    void Plug() {
        device = std::make_unique<device::SimDevice>();
        device->LinkAt(QFile::encodeName(link).toStdString());
    }
    // Unplugs the adapter and waits until the connection waits for it.
    bool Unplug() {
        device->Vanish();
        return ServeUntil([&] { return connection.Waiting(); }, 5000);
    }

    QString link;
    std::unique_ptr<device::SimDevice> device;
    ViewConsole console;
    serial::PortConnection connection{console};
    bool ok = false;
};

// From the link reappearing to the first byte of the device in the console.
// The device sends a byte every 5 ms from the moment it is back, as a
// logging device does; what it sent before the port opened counts too.
double ReconnectMs(const QString& configDir, int rounds) {
    HotPlugRig rig(configDir);
    std::vector<double> times;
    for (int i = 0; i < rounds && rig.ok; ++i) {
        if (!rig.Unplug()) {
            return -1;
        }
        Serve(300);  // well away
        const std::uint64_t before = rig.console.Bytes();
        const auto t0 = Clock::now();
        rig.Plug();
        std::atomic<bool> stop{false};
        device::SimDevice& dev = *rig.device;
        std::thread sender([&] {
            while (!stop.load() && dev.Write("x", 1)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const bool arrived = ServeUntil([&] { return rig.console.Bytes() > before; }, 5000);
        const auto t1 = Clock::now();
        stop.store(true);
        sender.join();
        if (!arrived) {
            return -1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    if (times.empty()) {
        return -1;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The longest Shutdown() of a few taken while the port's device is gone and
// waited for: the receiver waits for a port, the watch for the device.
double ShutdownWaitingMs(const QString& configDir, int rounds) {
    double longest = 0;
    for (int i = 0; i < rounds; ++i) {
        HotPlugRig rig(configDir);
        if (!rig.ok || !rig.Unplug()) {
            return -1;
        }
        const auto t0 = Clock::now();
        rig.connection.Shutdown();
        longest =
            std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return longest;
}

double GoneCpuPercent(const QString& configDir, int seconds) {
    HotPlugRig rig(configDir);
    if (!rig.ok || !rig.Unplug() || !LetCaretRest(rig.console.view)) {
        return -1;
    }
    Serve(200);  // settle
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = Clock::now();
    Serve(seconds * 1000);
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return cpu / wall * 100.0;
}

double IdleCpuPercent(const QString& configDir, int seconds) {
    Rig rig(configDir);
    if (!LetCaretRest(rig.console.view)) {
        return -1;
    }
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);  // settle
    loop.exec();
    const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = Clock::now();
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return cpu / wall * 100.0;
}

double HolderScanMs(int rounds) {
    device::SimDevice dev;
    struct stat st {};
    if (::stat(dev.PortPath().c_str(), &st) != 0) {
        return -1;
    }
    // In memory where the machine has a tmpfs there, as procfs is.
    QTemporaryDir inMemory(QStringLiteral("/dev/shm/bench_serial-XXXXXX"));
    QTemporaryDir onDisk;
    const QTemporaryDir& proc = inMemory.isValid() ? inMemory : onDisk;
    const QStringList files = {QStringLiteral("/dev/null"), QStringLiteral("/dev/zero"),
                               QStringLiteral("/"), proc.path()};
    for (int pid = 1000; pid < 1500; ++pid) {
        const QString folder = proc.filePath(QString::number(pid));
        if (!QDir().mkpath(folder + "/fd")) {
            return -1;
        }
        QFile comm(folder + "/comm");
        if (!comm.open(QIODevice::WriteOnly)) {
            return -1;
        }
        comm.write("bash\n");
        // All in one mount namespace, as procfs tells it.
        if (!QDir().mkpath(folder + "/ns") ||
            !QFile::link(QStringLiteral("mnt:[4026531832]"), folder + "/ns/mnt")) {
            return -1;
        }
        for (int fd = 0; fd < 20; ++fd) {
            QFile::link(files[fd % files.size()], folder + "/fd/" + QString::number(fd));
        }
    }
    platform::SysRoots roots = platform::Roots();
    roots.proc = QFile::encodeName(proc.path());
    const sysrootstesting::UsingRoots fake(roots);
    const platform::DeviceNode node{QByteArray::fromStdString(dev.PortPath()), st.st_rdev,
                                    st.st_dev};
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        // The thread's own time: on a shared machine the wall clock also
        // counts the others' turns.
        const double t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        if (platform::OtherOpener(node, Clock::now() + std::chrono::minutes(1))
                .holder.has_value()) {
            return -1;  // none of them has it open
        }
        times.push_back((CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0) * 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The look among this machine's processes and 400 more that share one table
// of 20,000 open files, as another user can make them; and the UI thread's
// longest stall while the connection opens a port meanwhile.
struct HostileFigures {
    double lookMs = -1;
    double stallMs = -1;
};

HostileFigures Hostile(const QString& configDir) {
    HostileFigures figures;
    device::SimDevice dev;
    struct stat st {};
    if (::stat(dev.PortPath().c_str(), &st) != 0) {
        return figures;
    }
    QFile ports(configDir + "/ports");
    if (!ports.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return figures;
    }
    ports.write(
        testsupport::PortsMappingEveryName(configDir, {QByteArray::fromStdString(dev.PortPath())}));
    ports.close();
    constexpr int kProcesses = 400;
    constexpr int kFiles = 20000;
    const SharedTable table(kProcesses, kFiles);
    if (!table.Made()) {
        std::fprintf(stderr, "bench_serial: the processes sharing a table could not be made\n");
        return figures;
    }
    if (table.Files() < kFiles) {
        std::fprintf(stderr, "bench_serial: the limit of open files allows %d, not %d\n",
                     table.Files(), kFiles);
    }
    const platform::DeviceNode node{QByteArray::fromStdString(dev.PortPath()), st.st_rdev,
                                    st.st_dev};
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        const platform::OpenerLook look = platform::OtherOpener(node, t0 + std::chrono::minutes(1));
        const auto t1 = Clock::now();
        if (look.holder.has_value() || look.cutShort) {
            return figures;  // none of them has it open, and there was time
        }
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    figures.lookMs = times[times.size() / 2];

    ViewConsole console;
    serial::PortConnection connection{console};
    connection.SetPortName("COM1");
    UiHeartbeat heartbeat;
    Serve(50);
    heartbeat.Restart();
    const bool opened = OpenAndWait(connection);
    const double stall = heartbeat.MaxStallMs();
    connection.Shutdown();
    if (opened) {
        figures.stallMs = stall;
    }
    return figures;
}

// Another program holds the port open (without a lock file) and ends: from
// its end to the port being open.
double FreedReopenMs(const QString& configDir, int rounds) {
    device::SimDevice dev;
    QFile ports(configDir + "/ports");
    if (!ports.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return -1;
    }
    ports.write(
        testsupport::PortsMappingEveryName(configDir, {QByteArray::fromStdString(dev.PortPath())}));
    ports.close();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QProcess holder;
        holder.setStandardInputFile(QString::fromStdString(dev.PortPath()));
        holder.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        if (!holder.waitForStarted(10000)) {
            return -1;
        }
        ViewConsole console;
        serial::PortConnection connection{console};
        connection.SetPortName("COM1");
        auto open = [&] {
            const platform::HANDLE h = connection.PortHandle();
            return h != platform::NULL_HANDLE && h != platform::INVALID_HANDLE_VALUE;
        };
        // The holder has the port open from its start (its standard input).
        if (OpenAndWait(connection) || !connection.Waiting()) {
            return -1;
        }
        const auto t0 = Clock::now();
        holder.kill();
        const bool opened = ServeUntil(open, 5000);
        const auto t1 = Clock::now();
        holder.waitForFinished(10000);
        connection.Shutdown();
        if (!opened) {
            return -1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const headless::Session session;
    BenchApplication app(argc, argv);

    // The counter must see allocations made inside Qt's libraries too.
    alloccount::Start();
    { QByteArray probe(4096, 'x'); }
    alloccount::Stop();
    if (alloccount::Count() == 0) {
        std::fprintf(stderr, "bench_serial: allocation counting does not work\n");
        return 1;
    }

    // None of this machine's serial devices: a system of its own, and a
    // `ports` file that maps every name.
    const testsupport::SystemTree system;
    if (!system.Made()) {
        std::fprintf(stderr, "bench_serial: cannot make a system tree of its own\n");
        return 1;
    }
    QTemporaryDir config;
    qputenv("KONSOLA_CONFIG_DIR", QFile::encodeName(config.path()));
    {
        Rig probe(config.path());
        if (!probe.ok) {
            std::fprintf(stderr, "bench_serial: the simulated port does not open\n");
            return 1;
        }
    }

    std::string lines;
    for (int i = 0; i < 50; ++i) {
        std::string line;
        for (int c = 0; c < 78; ++c) {
            line += char('!' + (i + c) % 90);
        }
        lines += line + "\r\n";
    }
    std::string endless;
    for (int c = 0; c < 4000; ++c) {
        endless += char('a' + c % 26);
    }

    // Arguments pick figures (latency, lines, endless, shutdown, idle,
    // reconnect, gone, waiting, holder, hostile, freed); none: all.
    QStringList want = QCoreApplication::arguments().mid(1);
    if (want.isEmpty()) {
        want = {"latency", "lines",   "endless", "shutdown", "idle", "reconnect",
                "gone",    "waiting", "holder",  "hostile",  "freed"};
    }
    StreamFigures onLines, onEndless;
    if (want.contains("latency")) {
        std::printf("serial.latency_ms.p99: %.1f ms\n", LatencyP99(config.path(), 100));
        std::fflush(stdout);
    }
    bool intact = true;
    if (want.contains("lines")) {
        onLines = Unpaced(config.path(), lines);
        std::printf("serial.throughput_MBps: %.2f MB/s\n", onLines.megabytesPerSecond);
        std::printf("serial.cpu_us_per_chunk.lines: %.2f us\n", onLines.cpuMicrosecondsPerChunk);
        std::printf("serial.chunks_per_handover.lines: %.1f count\n", onLines.chunksPerHandOver);
        std::fflush(stdout);
        intact = intact && onLines.intact;
    }
    if (want.contains("endless")) {
        onEndless = Unpaced(config.path(), endless);
        std::printf("serial.cpu_us_per_chunk.endless: %.2f us\n",
                    onEndless.cpuMicrosecondsPerChunk);
        std::printf("serial.chunks_per_handover.endless: %.1f count\n",
                    onEndless.chunksPerHandOver);
        std::fflush(stdout);
        intact = intact && onEndless.intact;
    }
    if (want.contains("shutdown")) {
        std::printf("serial.shutdown_ms: %.1f ms\n", ShutdownMs(config.path(), lines, 6));
        std::fflush(stdout);
    }
    if (want.contains("idle")) {
        const double percent = IdleCpuPercent(config.path(), 10);
        if (percent < 0) {
            return 1;
        }
        std::printf("serial.idle_cpu_percent: %.3f %%\n", percent);
        std::fflush(stdout);
    }
    if (want.contains("reconnect")) {
        const double ms = ReconnectMs(config.path(), 7);
        if (ms < 0) {
            std::fprintf(stderr, "bench_serial: the device that came back was not read\n");
            return 1;
        }
        std::printf("serial.reconnect_ms: %.1f ms\n", ms);
        std::fflush(stdout);
    }
    if (want.contains("gone")) {
        const double percent = GoneCpuPercent(config.path(), 10);
        if (percent < 0) {
            std::fprintf(stderr, "bench_serial: the connection does not wait for its device\n");
            return 1;
        }
        std::printf("serial.gone_cpu_percent: %.3f %%\n", percent);
        std::fflush(stdout);
    }
    if (want.contains("waiting")) {
        const double ms = ShutdownWaitingMs(config.path(), 6);
        if (ms < 0) {
            std::fprintf(stderr, "bench_serial: the connection does not wait for its device\n");
            return 1;
        }
        std::printf("serial.shutdown_waiting_ms: %.1f ms\n", ms);
        std::fflush(stdout);
    }
    if (want.contains("holder")) {
        const double ms = HolderScanMs(9);
        if (ms < 0) {
            std::fprintf(stderr, "bench_serial: the look for other openers did not run\n");
            return 1;
        }
        std::printf("serial.holder_scan_ms: %.2f ms\n", ms);
        std::fflush(stdout);
    }
    if (want.contains("hostile")) {
        const HostileFigures hostile = Hostile(config.path());
        if (hostile.lookMs < 0 || hostile.stallMs < 0) {
            std::fprintf(stderr, "bench_serial: the look among processes sharing a table failed\n");
            return 1;
        }
        std::printf("serial.holder_scan_ms.hostile: %.1f ms\n", hostile.lookMs);
        std::printf("ui.max_stall_ms.holder_look: %.1f ms\n", hostile.stallMs);
        std::fflush(stdout);
    }
    if (want.contains("freed")) {
        const double ms = FreedReopenMs(config.path(), 7);
        if (ms < 0) {
            std::fprintf(stderr, "bench_serial: the port was not opened once it was let go\n");
            return 1;
        }
        std::printf("serial.freed_reopen_ms: %.1f ms\n", ms);
        std::fflush(stdout);
    }
    const std::uint64_t chunks = onLines.chunks + onEndless.chunks;
    if (chunks > 0) {
        std::printf("serial.allocations_per_chunk: %.4g count\n",
                    double(onLines.allocations + onEndless.allocations) / double(chunks));
        std::printf(
            "serial.console_allocations_per_chunk: %.4g count\n",
            double(onLines.consoleAllocations + onEndless.consoleAllocations) / double(chunks));
    }
    if (!intact) {
        std::fprintf(stderr, "bench_serial: the console does not hold the bytes sent\n");
        return 1;
    }
    return 0;
}
