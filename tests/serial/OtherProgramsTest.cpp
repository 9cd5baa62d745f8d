// Other programs on the same port: a terminal program that keeps to lock
// files, another konsola. The port is refused, the tooltip names who holds
// it, and the program's own lock file lasts exactly as long as its hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "serial/comm_data.h"
#include "tests/serial/SerialTestSupport.h"
#include "tests/support/FakeSystem.h"
#include "tests/support/LockFiles.h"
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

    testsupport::TempConfig config;
    testsupport::FakeSystem system;
    device::SimDevice com1;
    RecordingConsole console;
    QTemporaryDir bin;
    QProcess other;
    QProcess helper;
};

TEST_F(OtherPrograms, TerminalProgramsLockKeepsThePortAndTheTooltipNamesIt) {
    // A program called minicom, holding the lock as minicom writes it.
    const QString minicom = bin.filePath(QStringLiteral("minicom"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), minicom));
    other.start(minicom, {QStringLiteral("60")});
    ASSERT_TRUE(other.waitForStarted(10000));
    {
        QFile lock(QFile::decodeName(LockFile()));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(PidText(other.processId()));
    }

    serial::PortConnection c(console);
    c.SetPortName("COM1");
    EXPECT_FALSE(c.OpenPort());
    EXPECT_EQ(console.status, kFailed);
    EXPECT_EQ(console.reason,
              QFile::decodeName(Port()) +
                  QStringLiteral(": Device or resource busy\nin use by minicom, pid ") +
                  QString::number(other.processId()));
    EXPECT_FALSE(c.Waiting()) << "a busy port waits for the user";
    EXPECT_EQ(Lock(), PidText(other.processId()));
}

// Another konsola is named by its lock file where it shares the lock folder,
// else by its open device as /proc shows it.
TEST_F(OtherPrograms, AnotherKonsolaIsNamedWithOrWithoutItsLockFile) {
    for (const bool sameLockFolder : {true, false}) {
        ASSERT_TRUE(StartHelper({"hold-port", Port()}, sameLockFolder));
        ASSERT_EQ(helper.readLine().trimmed(), "held");

        serial::PortConnection c(console);
        c.SetPortName("COM1");
        EXPECT_FALSE(c.OpenPort());
        EXPECT_TRUE(console.reason.endsWith(
            QStringLiteral("\nin use by konsola_serial_, pid %1").arg(helper.processId())))
            << sameLockFolder << ": " << console.reason.toStdString();

        helper.closeWriteChannel();
        ASSERT_TRUE(helper.waitForFinished(30000));
        EXPECT_TRUE(c.OpenPort()) << sameLockFolder;
        c.Shutdown();
    }
}

TEST_F(OtherPrograms, OwnLockIsHeldWhileThePortIsOpenAndGoesWithTheHold) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(c.OpenPort());
    c.StartReceiver();
    EXPECT_EQ(Lock(), PidText(::getpid()));
    c.ClosePortHandle();
    EXPECT_EQ(Lock(), "<none>") << "closed";

    ASSERT_TRUE(c.OpenPort());
    EXPECT_EQ(Lock(), PidText(::getpid()));
    com1.Vanish();
    ASSERT_TRUE(WaitFor([&] { return console.status == kFailed; }));
    EXPECT_EQ(Lock(), "<none>") << "lost";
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
