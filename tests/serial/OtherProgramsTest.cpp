// Other programs on the same port: a terminal program that keeps to lock
// files, another konsola. The port is refused, the tooltip names who holds
// it, and the program's own lock file lasts exactly as long as its hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/system/PortLock.h"
#include "platform/system/SerialDevices.h"
#include "serial/PortConnection.h"
#include "tests/serial/SerialTestSupport.h"
#include "tests/support/FakeSystem.h"
#include "tests/support/LockFiles.h"
#include "tests/support/OpenFiles.h"
#include "tests/support/OtherUsers.h"
#include "tools/device/SimDevice.h"

namespace {

using namespace serialtest;
using testsupport::PidText;

const QString kFailed = QString::fromUtf8("Błąd otwarcia portu COM1");

class OtherPrograms : public ::testing::Test {
protected:
    OtherPrograms() { config.Put("ports", "COM1=" + Port() + '\n'); }
    ~OtherPrograms() override {
        for (QProcess* p : {&other, &helper}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    QByteArray Port() const { return QByteArray::fromStdString(com1.PortPath()); }
    QByteArray LockFile() const {
        return system.Roots().lock + '/' + testsupport::PtyLockName(com1.PortPath());
    }
    QByteArray Lock() const {
        QFile f(QFile::decodeName(LockFile()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }
    // The helper (another konsola), with this test's lock folder or without
    // lock files; true once it says "held" or reports its first status.
    bool StartHelper(QStringList args, bool sameLockFolder) {
        if (sameLockFolder) {
            args.prepend(QFile::decodeName(system.Roots().lock));
            args.prepend(QStringLiteral("--lock-dir"));
        }
        helper.start(QStringLiteral(KONSOLA_SERIAL_HELPER), args);
        return helper.waitForReadyRead(30000);
    }
    // c is refused COM1 while the other program holds it: the status says so,
    // the tooltip names the program and its pid and that konsola waits for
    // it to let go, and it waits.
    void ExpectRefusedUntilLetGo(serial::PortConnection& c, const QString& program) {
        c.SetPortName("COM1");
        EXPECT_FALSE(Opened(c));
        EXPECT_EQ(console.status, kFailed);
        EXPECT_EQ(console.reason,
                  QFile::decodeName(Port()) +
                      QStringLiteral(": Device or resource busy\nin use by %1, pid %2\nopens "
                                     "when %1 lets go")
                          .arg(program)
                          .arg(other.processId()));
        EXPECT_TRUE(c.Waiting());
    }
    // Once the other program has let go, c opens the port by itself.
    void ExpectOpenedWithoutTheUser(serial::PortConnection& c) {
        ASSERT_TRUE(WaitFor([&] { return console.status == QStringLiteral("Port: COM1"); }))
            << console.reason.toStdString();
        EXPECT_FALSE(c.Waiting());
    }

    testsupport::TempConfig config;
    testsupport::FakeSystem system;
    device::SimDevice com1;
    RecordingConsole console;
    QTemporaryDir bin;
    QProcess other;
    QProcess helper;
};

// Runs a copy of program under another name; true once it has started.
bool RunAs(QProcess& process, const QTemporaryDir& bin, const QString& program, const QString& name,
           const QStringList& args) {
    const QString copy = bin.filePath(name);
    return QFile::copy(program, copy) && (process.start(copy, args), process.waitForStarted(10000));
}

// Held by a program that keeps to lock files: refused, its holder named, and
// opened without the user once it has ended (killed, minicom leaves its lock
// behind).
TEST_F(OtherPrograms, TerminalProgramsLockKeepsThePortUntilItEnds) {
    ASSERT_TRUE(RunAs(other, bin, QStringLiteral("/bin/sleep"), QStringLiteral("minicom"),
                      {QStringLiteral("60")}));
    {
        QFile lock(QFile::decodeName(LockFile()));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(PidText(other.processId()));
    }

    serial::PortConnection c(console);
    ExpectRefusedUntilLetGo(c, QStringLiteral("minicom"));
    EXPECT_EQ(Lock(), PidText(other.processId()));

    other.kill();
    ASSERT_NO_FATAL_FAILURE(ExpectOpenedWithoutTheUser(c));
    EXPECT_EQ(Lock(), PidText(::getpid()));
    c.Shutdown();
}

// A program that keeps no lock file (a login prompt, a modem probe) and has
// the port open: refused, named, and the port opened without the user once
// it closes it, though it runs on.
TEST_F(OtherPrograms, ProgramWithoutALockKeepsThePortUntilItClosesIt) {
    // Opens the port, says so, and closes it when told, then runs on.
    ASSERT_TRUE(RunAs(other, bin, QStringLiteral("/bin/sh"), QStringLiteral("agetty"),
                      {QStringLiteral("-c"),
                       QStringLiteral("exec 3<\"$0\"; echo open; read x; exec 3<&-; echo closed; "
                                      "exec sleep 60"),
                       QFile::decodeName(Port())}));
    ASSERT_TRUE(other.waitForReadyRead(10000));
    ASSERT_EQ(other.readLine().trimmed(), "open");

    serial::PortConnection c(console);
    ExpectRefusedUntilLetGo(c, QStringLiteral("agetty"));
    EXPECT_EQ(Lock(), "<none>") << "no lock is kept while refused";

    other.write("\n");
    ASSERT_NO_FATAL_FAILURE(ExpectOpenedWithoutTheUser(c));
    EXPECT_EQ(other.state(), QProcess::Running) << "it let go of the port, and runs on";
    c.Shutdown();
}

// A lock file made empty and filled a moment later is the other program's
// from the start; one never filled is stale after its grace, and the port
// opens then.
TEST_F(OtherPrograms, EmptyLockIsWaitedFor) {
    for (const bool filled : {true, false}) {
        // However slowly this test runs, the lock is being made until it is
        // made older than its grace.
        serial::PortConnection::Timing slowMachine;
        slowMachine.lockFillGraceMs = 3600 * 1000;
        {
            QFile lock(QFile::decodeName(LockFile()));
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        RecordingConsole console;
        serial::PortConnection c(console, slowMachine);
        c.SetPortName("COM1");
        EXPECT_FALSE(Opened(c)) << filled;
        EXPECT_TRUE(console.reason.endsWith(
            QStringLiteral("\nin use by another program\nopens when the other program lets go")))
            << console.reason.toStdString();
        EXPECT_TRUE(c.Waiting());
        if (filled) {
            ASSERT_TRUE(RunAs(other, bin, QStringLiteral("/bin/sleep"), QStringLiteral("slowlock"),
                              {QStringLiteral("60")}));
            QFile lock(QFile::decodeName(LockFile()));
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
            lock.write(PidText(other.processId()));
            lock.close();
            ASSERT_TRUE(WaitFor([&] {
                return console.reason.endsWith(QStringLiteral("opens when slowlock lets go"));
            })) << console.reason.toStdString();
            EXPECT_EQ(Lock(), PidText(other.processId()));
            other.kill();
        } else {
            // Never filled: its grace has passed once it was written longer
            // ago than that.
            timespec now{};
            ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
            const timespec times[2] = {{0, UTIME_OMIT},
                                       {now.tv_sec - slowMachine.lockFillGraceMs / 1000 - 60, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, LockFile().constData(), times, 0), 0);
        }
        ASSERT_TRUE(WaitFor([&] { return console.status == QStringLiteral("Port: COM1"); }))
            << filled << ": " << console.reason.toStdString();
        c.Shutdown();
        other.waitForFinished(10000);
    }
}

// Another konsola is named by its lock file where it shares the lock folder,
// else by its open device as /proc shows it.
TEST_F(OtherPrograms, AnotherKonsolaIsNamedWithOrWithoutItsLockFile) {
    for (const bool sameLockFolder : {true, false}) {
        ASSERT_TRUE(StartHelper({"hold-port", Port()}, sameLockFolder));
        ASSERT_EQ(helper.readLine().trimmed(), "held");

        serial::PortConnection c(console);
        c.SetPortName("COM1");
        EXPECT_FALSE(Opened(c));
        EXPECT_TRUE(console.reason.endsWith(
            QStringLiteral(
                "\nin use by konsola_serial_, pid %1\nopens when konsola_serial_ lets go")
                .arg(helper.processId())))
            << sameLockFolder << ": " << console.reason.toStdString();

        helper.closeWriteChannel();
        ASSERT_TRUE(helper.waitForFinished(30000));
        EXPECT_TRUE(Opened(c)) << sameLockFolder;
        c.Shutdown();
    }
}

TEST_F(OtherPrograms, OwnLockIsHeldWhileThePortIsOpenAndGoesWithTheHold) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(Opened(c));
    c.StartReceiver();
    EXPECT_EQ(Lock(), PidText(::getpid()));
    c.ClosePortHandle();
    EXPECT_EQ(Lock(), "<none>") << "closed";

    ASSERT_TRUE(Opened(c));
    EXPECT_EQ(Lock(), PidText(::getpid()));
    com1.Vanish();
    ASSERT_TRUE(WaitFor([&] { return console.status == kFailed; }));
    EXPECT_EQ(Lock(), "<none>") << "lost";
}

// A virtual serial port as other programs make one: socat's pair of
// pseudo-terminals (the port at one link, what is sent at the other), or a
// simulator written on openpty() that sends what it is given. Both keep the
// port end open themselves, beside its master.
class VirtualPort {
public:
    VirtualPort(bool socat, const QByteArray& link) : socat_(socat), link_(link) {
        if (socat_) {
            other_ = link + "-far";
            maker_.start(QStringLiteral("socat"),
                         {QStringLiteral("pty,raw,echo=0,link=") + QFile::decodeName(link),
                          QStringLiteral("pty,raw,echo=0,link=") + QFile::decodeName(other_)});
        } else {
            maker_.start(QStringLiteral(KONSOLA_SERIAL_HELPER),
                         {QStringLiteral("openpty-device"), QFile::decodeName(link)});
        }
    }
    ~VirtualPort() {
        if (sender_ >= 0) {
            ::close(sender_);
        }
        if (socat_) {
            maker_.terminate();
        } else {
            maker_.closeWriteChannel();
        }
        if (!maker_.waitForFinished(5000)) {
            maker_.kill();
            maker_.waitForFinished(5000);
        }
    }
    VirtualPort(const VirtualPort&) = delete;
    VirtualPort& operator=(const VirtualPort&) = delete;

    // The port is there (and for socat, its far end, which the test opens).
    bool Ready() {
        if (!maker_.waitForStarted(10000)) {
            return false;
        }
        if (!socat_) {
            return maker_.waitForReadyRead(10000) && maker_.readLine().trimmed() == "ready";
        }
        if (!WaitFor([&] {
                return !platform::RealPath(link_).isEmpty() &&
                       !platform::RealPath(other_).isEmpty();
            })) {
            return false;
        }
        sender_ = ::open(other_.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (sender_ < 0) {
            return false;
        }
        termios raw{};
        ::tcgetattr(sender_, &raw);
        ::cfmakeraw(&raw);
        return ::tcsetattr(sender_, TCSANOW, &raw) == 0;
    }
    // A line, with CR LF, as the device sends it.
    bool Send(const QByteArray& line) {
        if (socat_) {
            const QByteArray bytes = line + "\r\n";
            return ::write(sender_, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
        }
        return maker_.write(line + '\n') == line.size() + 1 && maker_.waitForBytesWritten(5000);
    }
    const char* What() const { return socat_ ? "socat" : "openpty"; }

private:
    bool socat_;
    QByteArray link_;
    QByteArray other_;
    QProcess maker_;
    int sender_ = -1;
};

// A port another program makes is opened and read; a program that reads it
// too (cat) is still refused and named, and the port opens once it ends.
TEST_F(OtherPrograms, PortsThatOtherProgramsMakeOpenAndTheirOtherReadersRefuseThem) {
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty()) {
        FAIL() << "socat is not installed (tools/install-deps.sh all)";
    }
    const QByteArray link = QFile::encodeName(config.Root()) + "/ttyV0";
    config.Put("ports", "COM1=" + link + '\n');
    for (const bool socat : {true, false}) {
        VirtualPort port(socat, link);
        SCOPED_TRACE(port.What());
        ASSERT_TRUE(port.Ready());
        RecordingConsole console;
        serial::PortConnection c(console);
        c.SetPortName("COM1");
        ASSERT_TRUE(Opened(c)) << console.reason.toStdString();
        c.StartReceiver();
        ASSERT_TRUE(port.Send("$GPGGA,1"));
        ASSERT_TRUE(WaitFor([&] { return console.text == "$GPGGA,1\r\n"; }))
            << console.text.toStdString();

        c.ClosePortHandle();
        QProcess cat;
        cat.setStandardOutputFile(QProcess::nullDevice());
        cat.start(QStringLiteral("cat"), {QFile::decodeName(link)});
        ASSERT_TRUE(cat.waitForStarted(10000));
        const QString node = QFile::decodeName(platform::RealPath(link));
        ASSERT_TRUE(WaitFor([&] { return testsupport::HasOpen(cat.processId(), node); }));
        EXPECT_FALSE(Opened(c));
        EXPECT_TRUE(console.reason.endsWith(
            QStringLiteral("\nin use by cat, pid %1\nopens when cat lets go").arg(cat.processId())))
            << console.reason.toStdString();

        cat.kill();
        cat.waitForFinished(10000);
        ASSERT_TRUE(WaitFor([&] { return console.status == QStringLiteral("Port: COM1"); }))
            << console.reason.toStdString();
        ASSERT_TRUE(port.Send("$GPGGA,2"));
        EXPECT_TRUE(WaitFor([&] { return console.text.endsWith("$GPGGA,2\r\n"); }))
            << console.text.toStdString();
        c.Shutdown();
    }
}

// A look that does not finish in time leaves the lock files to decide: a
// program that keeps none is not found then, and the tooltip says so; a
// lock is still heeded.
TEST_F(OtherPrograms, LookCutShortOpensOnTheLockFilesAlone) {
    ASSERT_TRUE(
        RunAs(other, bin, QStringLiteral("/bin/sh"), QStringLiteral("agetty"),
              {QStringLiteral("-c"), QStringLiteral("exec 3<\"$0\"; echo open; exec sleep 60"),
               QFile::decodeName(Port())}));
    ASSERT_TRUE(other.waitForReadyRead(10000));
    serial::PortConnection::Timing timing;
    timing.holderLookMs = 0;
    serial::PortConnection c(console, timing);
    c.SetPortName("COM1");
    ASSERT_TRUE(Opened(c)) << console.reason.toStdString();
    EXPECT_EQ(console.reason,
              QFile::decodeName(Port()) +
                  QStringLiteral("\nthe look for other programs that have the port open took too "
                                 "long and was cut short: only lock files were heeded"));
    c.ClosePortHandle();

    QProcess minicom;
    ASSERT_TRUE(RunAs(minicom, bin, QStringLiteral("/bin/sleep"), QStringLiteral("minicom"),
                      {QStringLiteral("60")}));
    {
        QFile lock(QFile::decodeName(LockFile()));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(PidText(minicom.processId()));
    }
    EXPECT_FALSE(Opened(c));
    EXPECT_TRUE(console.reason.contains(
        QStringLiteral("in use by minicom, pid %1").arg(minicom.processId())))
        << console.reason.toStdString();
    c.Shutdown();
    minicom.kill();
    minicom.waitForFinished(10000);
}

// The lock is written under a name of its own first: one nobody can guess,
// so another user who made a file of that name beforehand cannot keep
// konsola from making its lock (it would hold the port without one).
TEST_F(OtherPrograms, FileAnotherUserPlantedDoesNotKeepTheLockFromBeingMade) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's file and a helper as a third user need root";
    }
    // A lock folder as /run/lock is: anyone may make files, only their
    // owners remove them.
    ::chmod(system.Root().constData(), 0755);
    ASSERT_EQ(::chmod(system.Roots().lock.constData(), 01777), 0);
    ASSERT_EQ(::chmod(com1.PortPath().c_str(), 0666), 0);
    // The helper runs as another user under the pid it starts with: told to
    // go on once the file is there.
    QProcess user;
    testsupport::StartAs(user, testsupport::kUnusedUid, QStringLiteral("sh"),
                         {QStringLiteral("-c"), QStringLiteral("read x && exec \"$0\" \"$@\""),
                          QStringLiteral(KONSOLA_SERIAL_HELPER), QStringLiteral("--lock-dir"),
                          QFile::decodeName(system.Roots().lock), QStringLiteral("hold-port"),
                          QFile::decodeName(Port())});
    ASSERT_TRUE(user.waitForStarted(10000));
    const QByteArray planted = system.Roots().lock + "/." +
                               LockFile().mid(LockFile().lastIndexOf('/') + 1) + '.' +
                               QByteArray::number(user.processId());
    {
        QFile file(QFile::decodeName(planted));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chown(planted.constData(), testsupport::kNobody, testsupport::kNobody), 0);
    user.write("\n");
    ASSERT_TRUE(user.waitForReadyRead(30000)) << user.readAllStandardError().toStdString();
    ASSERT_EQ(user.readLine().trimmed(), "held");
    EXPECT_EQ(Lock(), PidText(user.processId())) << "the port is held without a lock";
    user.closeWriteChannel();
    ASSERT_TRUE(user.waitForFinished(30000));
    EXPECT_EQ(Lock(), "<none>");
    EXPECT_TRUE(QFile::exists(QFile::decodeName(planted))) << "another's file stays";
    QFile::remove(QFile::decodeName(planted));
}

// At the end of the process, whether it closes the port itself or not.
TEST_F(OtherPrograms, OwnLockGoesWhenTheProgramEnds) {
    const struct {
        const char* what;
        QStringList args;
        QByteArray first;
    } cases[] = {
        {"the program ends as it does", {"watch-port", "COM1"}, "status:Port: COM1"},
        {"the process ends with the port open",
         {"hold-port", Port(), "--exit-without-close"},
         "held"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(StartHelper(c.args, true)) << c.what;
        ASSERT_EQ(helper.readLine().trimmed(), c.first) << c.what;
        EXPECT_EQ(Lock(), PidText(helper.processId())) << c.what;
        helper.closeWriteChannel();
        ASSERT_TRUE(helper.waitForFinished(30000)) << c.what;
        EXPECT_EQ(helper.exitCode(), 0) << c.what;
        EXPECT_EQ(Lock(), "<none>") << c.what;
    }
}

}  // namespace
