// build/konsola as a process on an X server of the test's own (Xvfb, no window
// manager), receiving from a simulated device; windows are found and closed
// by title with konsola-xwindow, as a window manager's close box does, or the
// program is sent the signals a session ends programs with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "tests/app/support/AppTesting.h"
#include "tests/app/support/MainWindowFixture.h"
#include "tests/support/BindFs.h"
#include "tests/support/FakeSystem.h"
#include "tests/support/OpenFiles.h"
#include "tests/support/SystemTree.h"
#include "tools/device/SimDevice.h"

namespace {

const QString kKonsola = QStringLiteral(KONSOLA_PROGRAM);
const QString kXWindow = QStringLiteral(KONSOLA_XWINDOW);

QString Missing() {
    for (const char* tool : {"Xvfb", "import"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            return QStringLiteral("%1 is not installed (tools/install-deps.sh all)")
                .arg(QLatin1String(tool));
        }
    }
    return QString();
}

// An X server for the test's life. Servers started at the same moment (tests
// run in parallel, other users) can collide over a display number; the one
// that loses dies, and another is started.
class Xvfb {
public:
    Xvfb() {
        for (int attempt = 0; attempt < 5 && display_.isEmpty(); ++attempt) {
            Start();
        }
    }
    ~Xvfb() { Stop(); }
    const QString& Display() const { return display_; }

private:
    void Start() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        server_ = std::make_unique<QProcess>();
        server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_->setStandardOutputFile(QProcess::nullDevice());
        server_->setChildProcessModifier([fds] { ::close(fds[0]); });
        server_->start(
            QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp")});
        ::close(fds[1]);
        const QByteArray number = server_->waitForStarted(10000) ? ReadLine(fds[0]) : QByteArray();
        ::close(fds[0]);
        const QString display =
            number.isEmpty() ? QString() : QLatin1Char(':') + QString::fromLatin1(number);
        if (!display.isEmpty() && Answers(display)) {
            display_ = display;
        } else {
            Stop();
        }
    }
    // The line the server writes once it is ready; empty when none comes within
    // 10 s. The child processes of the tests end at any time, and their
    // signals interrupt the wait.
    static QByteArray ReadLine(int fd) {
        QByteArray line;
        QDeadlineTimer deadline(10000);
        while (!line.endsWith('\n') && !deadline.hasExpired()) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                break;
            }
            char buffer[16];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            line.append(buffer, n);
        }
        return line.endsWith('\n') ? line.trimmed() : QByteArray();
    }

    // The display is the server's own (of two servers that collided over
    // the number, the one that lost ends) and it takes connections. Asked
    // until both hold, while it runs, for at most 10 s.
    bool Answers(const QString& display) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        const QDeadlineTimer deadline(10000);
        while (server_->state() == QProcess::Running && !deadline.hasExpired()) {
            if (OwnsDisplay(display)) {
                QProcess list;
                list.setProcessEnvironment(env);
                list.setStandardOutputFile(QProcess::nullDevice());
                list.start(kXWindow, {QStringLiteral("list")});
                if (list.waitForFinished(int(deadline.remainingTime())) && list.exitCode() == 0) {
                    return server_->state() == QProcess::Running;
                }
            }
            server_->waitForFinished(50);  // before the next look, unless it ends
        }
        return false;
    }
    // Whether a socket of the display (/tmp/.X11-unix/XN, or its abstract
    // twin) is one of the server's open files.
    bool OwnsDisplay(const QString& display) const {
        const QByteArray path = "/tmp/.X11-unix/X" + display.mid(1).toLatin1();
        QFile table(QStringLiteral("/proc/net/unix"));
        if (!table.open(QIODevice::ReadOnly)) {
            return false;
        }
        QList<QByteArray> sockets;  // "socket:[inode]"
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 8 && (fields[7] == path || fields[7] == '@' + path)) {
                sockets << "socket:[" + fields[6] + ']';
            }
        }
        const QString fds = QStringLiteral("/proc/%1/fd").arg(server_->processId());
        for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64];
            const ssize_t n =
                ::readlink(QFile::encodeName(fds + '/' + fd).constData(), target, sizeof target);
            if (n > 0 && sockets.contains(QByteArray(target, n))) {
                return true;
            }
        }
        return false;
    }
    void Stop() {
        if (server_ != nullptr) {
            server_->terminate();
            server_->waitForFinished(5000);
            server_.reset();
        }
    }

    std::unique_ptr<QProcess> server_;
    QString display_;
};

class KonsolaProcess : public ::testing::Test {
protected:
    void SetUp() override {
        const QString missing = Missing();
        if (!missing.isEmpty()) {
            GTEST_SKIP() << missing.toStdString();
        }
        ASSERT_FALSE(x_.Display().isEmpty()) << "Xvfb did not start";
        ASSERT_TRUE(config_.isValid());
        ASSERT_TRUE(apptest::WriteFile(
            config_.filePath(QStringLiteral("ports")),
            testsupport::PortsMappingEveryName(config_.path(),
                                               {QByteArray::fromStdString(device_.PortPath())})));
        ASSERT_TRUE(apptest::WriteFile(config_.filePath(QStringLiteral("registry.reg")),
                                       apptest::Registry("\"Port\"=\"COM1\"")));
    }
    void TearDown() override {
        if (konsola_.state() != QProcess::NotRunning) {
            konsola_.kill();
            konsola_.waitForFinished(5000);
        }
    }

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), x_.Display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("KONSOLA_CONFIG_DIR"), config_.path());
        // A system of its own: no devices, and its own lock folder.
        env.insert(QStringLiteral("KONSOLA_SYSTEM_ROOT"), QFile::decodeName(system_.Root()));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }
    // Runs konsola-xwindow; true when it succeeded.
    bool XWindow(const QStringList& args) const {
        QProcess tool;
        tool.setProcessEnvironment(Environment());
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        tool.start(kXWindow, args);
        return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit &&
               tool.exitCode() == 0;
    }

    // Starts konsola (with no arguments: on the remembered COM1); true once
    // it runs.
    bool StartKonsola(const QStringList& arguments = {}) {
        konsola_.setProcessEnvironment(Environment());
        konsola_.setProcessChannelMode(QProcess::ForwardedChannels);
        konsola_.start(kKonsola, arguments);
        return konsola_.waitForStarted(10000);
    }
    // The About dialog the program starts with, closed; then its main window.
    bool PastTheAboutBox() const {
        return XWindow(
                   {QStringLiteral("wait"), QStringLiteral("O programie"), QStringLiteral("20")}) &&
               XWindow({QStringLiteral("dismiss"), QStringLiteral("O programie"),
                        QStringLiteral("20")}) &&
               XWindow(
                   {QStringLiteral("wait"), QStringLiteral("Konsola NERU"), QStringLiteral("20")});
    }
    // Another program could take the port now: opening it with the program's
    // own lock succeeds.
    bool PortFree() const {
        const int fd =
            ::open(device_.PortPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return false;
        }
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return locked;
    }
    // The program has the device open (it opens the port away from its UI
    // thread, so a moment after its window shows), as procfs shows it.
    bool ProgramHas(const device::SimDevice& device) const {
        return apptest::WaitFor([&] {
            return testsupport::HasOpen(konsola_.processId(),
                                        QString::fromStdString(device.PortPath()));
        });
    }
    // And it has set the line up.
    bool PortSetUp() const {
        return ProgramHas(device_) && apptest::WaitFor([&] {
                   termios open{};
                   return device_.GetLineSettings(open) && cfgetispeed(&open) == speed_t(B9600);
               });
    }
    // The port's lock file in the program's lock folder, as serial programs
    // keep it: LCK..pts_N for /dev/pts/N.
    QString LockFile() const {
        const std::string number = device_.PortPath().substr(std::strlen("/dev/pts/"));
        return QFile::decodeName(system_.LockFile("pts_" + QByteArray::fromStdString(number)));
    }

    Xvfb x_;
    testsupport::FakeSystem system_;
    QTemporaryDir config_;
    device::SimDevice device_;
    QProcess konsola_;
};

// How long the exit takes is a benchmark figure (app.exit_ms.streaming); here
// the program must end at all, normally, while the stream goes on.
TEST_F(KonsolaProcess, ExitWhileStreamingEndsTheProcessWithExitCodeZero) {
    // The device sends as fast as the line takes it, until it vanishes.
    std::atomic<std::uint64_t> sent{0};
    std::thread sender([&] {
        device::LogStream stream(7);
        for (;;) {
            const std::string line = stream.NextLine();
            if (!device_.Write(line)) {
                break;
            }
            sent += line.size();
        }
    });
    struct Join {
        device::SimDevice& device;
        std::thread& thread;
        ~Join() {
            device.Vanish();
            thread.join();
        }
    } join{device_, sender};

    ASSERT_TRUE(StartKonsola());
    ASSERT_TRUE(PastTheAboutBox());

    // The program takes the stream: far more goes out than the line holds.
    const std::uint64_t before = sent.load();
    ASSERT_TRUE(apptest::WaitFor([&] { return sent.load() > before + 512 * 1024; }, 20000))
        << "the program does not read the port";

    ASSERT_TRUE(XWindow({QStringLiteral("close"), QStringLiteral("Konsola NERU")}));
    ASSERT_TRUE(konsola_.waitForFinished(10000)) << "the program goes on after its close box";
    EXPECT_EQ(konsola_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(konsola_.exitCode(), 0);
}

// A session's request to end: SIGTERM (logout, shutdown, kill), SIGHUP (the
// terminal it was started from closed), SIGINT (Ctrl+C there). Each ends the
// program as Exit does: exit code 0, and the port closed by the program, which
// gives the line its settings back, and free for another program.
struct Ending {
    int signal;
    bool duringTheAboutBox;  // else from the main window
};

std::string Name(const Ending& e) {
    return std::string(sigabbrev_np(e.signal)) +
           (e.duringTheAboutBox ? "DuringTheAboutBox" : "FromTheMainWindow");
}

void PrintTo(const Ending& e, std::ostream* os) {
    *os << Name(e);
}

class KonsolaEnding : public KonsolaProcess, public ::testing::WithParamInterface<Ending> {
protected:
    // A line set up as the program never sets it, so the program's 9600 8N1
    // raw can be told from it.
    void SetUp() override {
        KonsolaProcess::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(device_.GetLineSettings(before_));
        before_.c_lflag |= ICANON | ECHO;
        before_.c_iflag |= ICRNL;
        cfsetispeed(&before_, B4800);
        cfsetospeed(&before_, B4800);
        ASSERT_TRUE(device_.SetLineSettings(before_));
        ASSERT_TRUE(device_.GetLineSettings(before_));
    }

    termios before_{};
};

TEST_P(KonsolaEnding, EndsTheProgramAsExitDoes) {
    const Ending ending = GetParam();
    ASSERT_TRUE(StartKonsola());
    if (ending.duringTheAboutBox) {
        ASSERT_TRUE(
            XWindow({QStringLiteral("wait"), QStringLiteral("O programie"), QStringLiteral("20")}));
    } else {
        ASSERT_TRUE(PastTheAboutBox());
        ASSERT_TRUE(PortSetUp()) << "the program has not set the line up";
        ASSERT_FALSE(PortFree()) << "the program does not hold the port";
        EXPECT_EQ(apptest::ReadFile(LockFile()),
                  QByteArray::number(konsola_.processId()).rightJustified(10, ' ') + '\n');
    }

    ASSERT_EQ(::kill(pid_t(konsola_.processId()), ending.signal), 0);
    ASSERT_TRUE(konsola_.waitForFinished(10000)) << "the program goes on after the signal";
    EXPECT_EQ(konsola_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(konsola_.exitCode(), 0);

    termios after{};
    ASSERT_TRUE(device_.GetLineSettings(after));
    EXPECT_EQ(cfgetispeed(&after), speed_t(B4800)) << "the line keeps the program's settings";
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_TRUE(PortFree());
    EXPECT_FALSE(QFile::exists(LockFile())) << "the lock file is left behind";
}

INSTANTIATE_TEST_SUITE_P(Signals, KonsolaEnding,
                         ::testing::Values(Ending{SIGTERM, false}, Ending{SIGHUP, false},
                                           Ending{SIGINT, false}, Ending{SIGTERM, true}),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return Name(info.param);
                         });

// Started with SIGHUP ignored (nohup), the program keeps it ignored, so the
// kernel drops it when the terminal closes; SIGTERM still ends it.
TEST_F(KonsolaProcess, HangUpIgnoredAtStartStaysIgnored) {
    konsola_.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    ASSERT_TRUE(StartKonsola());
    ASSERT_TRUE(PastTheAboutBox());
    const QByteArray status =
        apptest::ReadFile(QStringLiteral("/proc/%1/status").arg(konsola_.processId()));
    const qsizetype at = status.indexOf("\nSigIgn:");
    ASSERT_GE(at, 0) << status.toStdString();
    const unsigned long long ignored = status.mid(at + 9, 17).trimmed().toULongLong(nullptr, 16);
    EXPECT_NE(ignored & (1ULL << (SIGHUP - 1)), 0u) << "SIGHUP is no longer ignored";
    EXPECT_EQ(ignored & (1ULL << (SIGTERM - 1)), 0u);

    ASSERT_EQ(::kill(pid_t(konsola_.processId()), SIGTERM), 0);
    ASSERT_TRUE(konsola_.waitForFinished(10000));
    EXPECT_EQ(konsola_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(konsola_.exitCode(), 0);
}

// Another program has a file open on a FUSE mount whose daemon has stopped
// (an sshfs whose server went away): looking at that file would wait in the
// kernel for good. The window appears, the port opens, and SIGTERM ends the
// program as ever.
TEST_F(KonsolaProcess, StalledFileSystemHoldsNeitherTheWindowNorTheEnd) {
    QTemporaryDir folder;
    QTemporaryDir mountPoint;
    ASSERT_TRUE(apptest::WriteFile(folder.filePath(QStringLiteral("notes.txt")), "x"));
    testsupport::BindFs mount(folder.path(), mountPoint.path());
    if (!mount.Made()) {
        GTEST_SKIP() << "a FUSE mount needs root and bindfs (tools/install-deps.sh all)";
    }
    QProcess holder;
    holder.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\" && echo open && exec sleep 60"),
         mountPoint.filePath(QStringLiteral("notes.txt"))});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_TRUE(mount.Stall());

    ASSERT_TRUE(StartKonsola());
    EXPECT_TRUE(PastTheAboutBox()) << "the main window did not appear";
    EXPECT_TRUE(ProgramHas(device_)) << "the port did not open";
    ASSERT_EQ(::kill(pid_t(konsola_.processId()), SIGTERM), 0);
    EXPECT_TRUE(konsola_.waitForFinished(10000)) << "the program goes on after SIGTERM";
    EXPECT_EQ(konsola_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(konsola_.exitCode(), 0);
    mount.Resume();
    holder.kill();
    holder.waitForFinished(10000);
}

// A port given on the command line is read in this run instead of the
// remembered one, which stays remembered.
TEST_F(KonsolaProcess, PortGivenOnTheCommandLineIsReadAndNotStored) {
    const QByteArray none = QFile::encodeName(config_.filePath(QStringLiteral("no-device")));
    ASSERT_TRUE(apptest::WriteFile(config_.filePath(QStringLiteral("ports")),
                                   "COM1=" + none + "1\nCOM2=" + none +
                                       "2\nCOM3=" + QByteArray::fromStdString(device_.PortPath()) +
                                       "\nCOM4=" + none + "4\n"));
    const QByteArray stored = apptest::ReadFile(config_.filePath(QStringLiteral("registry.reg")));
    ASSERT_EQ(stored, apptest::Registry("\"Port\"=\"COM1\""));

    ASSERT_TRUE(StartKonsola({QStringLiteral("COM3")}));
    ASSERT_TRUE(PastTheAboutBox());
    EXPECT_TRUE(ProgramHas(device_)) << "the program does not hold the device of COM3";
    EXPECT_FALSE(PortFree());

    ASSERT_TRUE(XWindow({QStringLiteral("close"), QStringLiteral("Konsola NERU")}));
    ASSERT_TRUE(konsola_.waitForFinished(10000));
    EXPECT_EQ(konsola_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(konsola_.exitCode(), 0);
    EXPECT_EQ(apptest::ReadFile(config_.filePath(QStringLiteral("registry.reg"))), stored);
}

// The command line's answers where there is no display. --help, --version
// and a mistake in a line without the toolkit's options need none. Otherwise
// the toolkit takes its options before the rest is read: with -platform
// offscreen it needs no display either, and what is left of the line must be
// the program's.
struct Answer {
    const char* name;
    QStringList arguments;
    int status;
    const char* out;      // a piece of standard output; nullptr: nothing there
    const char* err;      // a piece of standard error (after a mistake, before the
                          // usage); nullptr: anything
    bool polish = false;  // LANG=pl_PL.UTF-8 and LANGUAGE=pl instead of LANG=C.UTF-8
};

void PrintTo(const Answer& a, std::ostream* os) {
    *os << a.name;
}

class KonsolaCommandLine : public ::testing::TestWithParam<Answer> {};

TEST_P(KonsolaCommandLine, AnswersWithoutADisplay) {
    const Answer& a = GetParam();
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    ASSERT_TRUE(apptest::WriteFile(
        config.filePath(QStringLiteral("ports")),
        QFile::encodeName(
            QStringLiteral("COM1=%1/1\nCOM2=%1/2\nCOM3=%1/3\nCOM4=%1/4\n").arg(config.path()))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // No platform chosen: the toolkit's own choice (X) cannot start here, so
    // it must not look for one.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("KONSOLA_CONFIG_DIR"), config.path());
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
        env.remove(QLatin1String(name));
    }
    env.insert(QStringLiteral("LANG"),
               a.polish ? QStringLiteral("pl_PL.UTF-8") : QStringLiteral("C.UTF-8"));
    if (a.polish) {
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("pl"));
    }
    QProcess konsola;
    konsola.setProcessEnvironment(env);
    konsola.start(kKonsola, a.arguments);
    ASSERT_TRUE(konsola.waitForFinished(30000)) << "the program goes on";
    const QString out = QString::fromLocal8Bit(konsola.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(konsola.readAllStandardError());
    ASSERT_EQ(konsola.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(konsola.exitCode(), a.status) << err.toStdString();
    if (a.out == nullptr) {
        EXPECT_EQ(out, QString());
    } else {
        EXPECT_TRUE(out.contains(QString::fromUtf8(a.out))) << out.toStdString();
    }
    if (a.err != nullptr) {
        EXPECT_TRUE(err.contains(QString::fromUtf8(a.err))) << err.toStdString();
    }
    if (a.status != 0) {
        // The usage's heading is the toolkit's, in its translation.
        const QString usage =
            a.polish ? QString::fromUtf8("Sposób użycia: ") : QStringLiteral("Usage: ");
        EXPECT_TRUE(err.contains(usage)) << err.toStdString();
    }
    EXPECT_EQ(QDir(config.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("ports")})
        << "the program stored something";
}

const Answer kAnswers[] = {
    {"help", {"--help"}, 0, "Usage: ", nullptr},
    {"help_in_english", {"--help"}, 0, "Shows this help and ends.", nullptr},
    {"help_in_polish", {"--help"}, 0, "Pokazuje tę pomoc i kończy pracę.", nullptr, true},
    {"version", {"--version"}, 0, "konsola " KONSOLA_VERSION "\n", nullptr},
    {"help_after_a_toolkit_option", {"-platform", "offscreen", "-h"}, 0, "[port]", nullptr},
    {"an_unknown_option", {"--bogus"}, 2, nullptr, "'bogus'"},
    {"an_unknown_option_and_a_port", {"--bogus", "COM1"}, 2, nullptr, "'bogus'"},
    {"two_ports", {"COM1", "COM2"}, 2, nullptr, "'COM2'"},
    {"an_unknown_option_after_the_platform",
     {"-platform", "offscreen", "--bogus"},
     2,
     nullptr,
     "'bogus'"},
    {"two_ports_after_the_platform",
     {"-platform", "offscreen", "COM1", "COM2"},
     2,
     nullptr,
     "'COM2'"},
    {"two_ports_in_polish",
     {"-platform", "offscreen", "COM1", "COM2"},
     2,
     nullptr,
     "Nieoczekiwany argument „COM2”: można podać najwyżej jeden port.",
     true},
};

INSTANTIATE_TEST_SUITE_P(Arguments, KonsolaCommandLine, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KonsolaProcess, ScreenshotOfTheMainWindowIsKeptAsAnArtefact) {
    const QString artefact = QStringLiteral(KONSOLA_ARTIFACTS "/main-window.png");
    QFile::remove(artefact);
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start(QStringLiteral("bash"), {QStringLiteral(KONSOLA_SOURCE "/tools/screenshot.sh"),
                                          QStringLiteral("-b"), QStringLiteral(KONSOLA_BUILD),
                                          QStringLiteral("-s"), QStringLiteral("3"), artefact});
    ASSERT_TRUE(script.waitForFinished(120000));
    ASSERT_EQ(script.exitCode(), 0);

    const QImage shot(artefact);
    ASSERT_FALSE(shot.isNull()) << artefact.toStdString();
    // The window alone: 508 wide, the menu bar above the 295-pixel client area.
    EXPECT_EQ(shot.width(), 508);
    const int menu = shot.height() - 295;
    EXPECT_GT(menu, 10);
    EXPECT_LT(menu, 40);
    // The caption strip runs from the button face to blue on its right end.
    const QColor stripRight = shot.pixelColor(505, menu + 2);
    EXPECT_GT(stripRight.blue(), 200);
    EXPECT_LT(stripRight.red(), 60);
    // The console shows received text: dark pixels on its white page.
    int dark = 0;
    for (int y = menu + 17 + 8; y < menu + 17 + 4 + 200; ++y) {
        for (int x = 30; x < 480; ++x) {
            dark += shot.pixelColor(x, y).lightness() < 100 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 500) << "no text in the console";
}

}  // namespace
