// Ports that are not konsola's to open by itself: the kernel's console, which
// only a line of the user's own opens, and what is no serial port at all;
// and ports the user may not open.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

#include "serial/PortConnection.h"
#include "tests/serial/SerialTestSupport.h"
#include "tests/support/FakeSystem.h"
#include "tests/support/OtherUsers.h"
#include "tools/device/SimDevice.h"

namespace {

using namespace serialtest;
using testsupport::FakeSystem;

const QString kConsoleReason = QStringLiteral(": the kernel's console is on this port");
const QString kConsoleWarning = QStringLiteral(
    "\nWarning: the kernel's console is on this port. The kernel writes its messages there, "
    "and a login prompt may read it too.");

// ttyS0, a 16550A (a pseudo-terminal stands for it), which the kernel says
// is its console: through its sysfs attribute, or through its list of
// consoles alone.
class KernelConsole : public ::testing::TestWithParam<bool> {
protected:
    KernelConsole() {
        FakeSystem::Tty tty;
        tty.name = "ttyS0";
        tty.dev = "4:64";
        tty.uartType = 4;
        tty.target = uart.PortPath();
        tty.kernelConsole = GetParam();
        node = system.Plug(tty);
        if (!GetParam()) {
            system.ListConsoles(
                "tty0                 -WU (E  p  )    4:1\n"
                "ttyS0                -W- (EC  p a)    4:64\n");
        }
    }

    // Devices are named as soon as they are seen.
    static serial::PortConnection::Timing AtOnce() {
        serial::PortConnection::Timing timing;
        timing.naming.settleMs = 0;
        return timing;
    }

    testsupport::TempConfig config;
    FakeSystem system;
    device::SimDevice uart;
    QByteArray node;
    RecordingConsole console;
};

// It gets no name, and COM1, whose default it is, does not open it.
TEST_P(KernelConsole, GetsNoNameAndNoNameFallsBackToIt) {
    serial::PortConnection c(console, AtOnce());
    EXPECT_EQ(config.Get("ports"), "<missing>") << "no line was written for it";
    c.SetPortName("COM1");
    EXPECT_FALSE(Opened(c));
    EXPECT_EQ(console.status, QString::fromUtf8("Błąd otwarcia portu COM1"));
    EXPECT_EQ(console.reason, QFile::decodeName(node) + kConsoleReason);
    EXPECT_EQ(c.OpenAttempts(), 0u) << "it was not even tried";
    EXPECT_FALSE(c.Waiting());

    const serial::PortNames::Entry entry = c.Names().Describe(1);
    EXPECT_EQ(entry.device, node);
    EXPECT_TRUE(entry.kernelConsole);
    EXPECT_FALSE(entry.listed);
}

// A line of the user's own is honoured, with a warning.
TEST_P(KernelConsole, LineThatNamesItOpensItWithAWarning) {
    config.Put("ports", testsupport::PortsMappingEveryName(config.Root(), {node}));
    serial::PortConnection c(console, AtOnce());
    c.SetPortName("COM1");
    EXPECT_TRUE(Opened(c)) << console.reason.toStdString();
    EXPECT_EQ(console.status, QStringLiteral("Port: COM1"));
    EXPECT_EQ(console.reason, QFile::decodeName(node) + kConsoleWarning);
    EXPECT_TRUE(c.Names().Describe(1).kernelConsole);
    c.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(SysfsOrConsoleList, KernelConsole, ::testing::Bool());

// What is no serial port is refused with that reason, and not waited for.
TEST(NotASerialPort, IsRefusedAndSaysSo) {
    testsupport::TempConfig config;
    QTemporaryDir dir;
    const QByteArray link = QFile::encodeName(dir.filePath(QStringLiteral("ttyUSB0")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/ptmx"), QFile::decodeName(link)));
    config.Put("ports", "COM1=/dev/tty\nCOM2=/dev/ptmx\nCOM3=" + link + "\nCOM4=/dev/null\n");
    const char* const devices[] = {"/dev/tty", "/dev/ptmx", link.constData(), "/dev/null"};
    for (int n = 1; n <= 4; ++n) {
        RecordingConsole console;
        serial::PortConnection c(console);
        c.SetPortName("COM" + QByteArray::number(n));
        EXPECT_FALSE(Opened(c)) << n;
        EXPECT_EQ(console.status, QString::fromUtf8("Błąd otwarcia portu COM%1").arg(n));
        EXPECT_EQ(console.reason,
                  QFile::decodeName(devices[n - 1]) + QStringLiteral(": not a serial port"));
        EXPECT_FALSE(c.Waiting()) << n;
    }
}

}  // namespace

// A port the user may not open, as an ordinary user (uid 1234, no groups)
// meets it: the tooltip names the node's group and how to join it, or, where
// no group may open it, whose it is; the port dialog says "no access" rather
// than "connected".
TEST(NoAccess, TooltipNamesTheGroupAndTheRemedy) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "handing a node to a group and running as another user needs root";
    }
    testsupport::TempConfig config;
    FakeSystem system;
    // What the user's processes must read: the settings and the system tree.
    for (const QByteArray& folder :
         {QFile::encodeName(config.Root()), QFile::encodeName(config.Dir()), system.Root()}) {
        ::chmod(folder.constData(), 0755);
    }
    const struct {
        const char* group;
        mode_t mode;
        const char* advice;  // %1: the node
    } cases[] = {
        {"dialout", 0660,
         "no access to %1 (group dialout): add yourself to the group with `sudo usermod -aG "
         "dialout $USER` and log in again"},
        {"uucp", 0660,
         "no access to %1 (group uucp): add yourself to the group with `sudo usermod -aG uucp "
         "$USER` and log in again"},
        {"dialout", 0600, "no access to %1 (owner root, group dialout, mode 0600)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + std::to_string(c.mode));
        device::SimDevice dev;
        const group* g = ::getgrnam(c.group);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(::chown(dev.PortPath().c_str(), 0, g->gr_gid), 0);
        ASSERT_EQ(::chmod(dev.PortPath().c_str(), c.mode), 0);
        FakeSystem::Tty tty;
        tty.name = "ttyUSB0";
        tty.target = dev.PortPath();
        system.Plug(tty);
        config.Put("ports", "COM1=" + system.Dev("ttyUSB0") + "\n");
        ::chmod(QFile::encodeName(config.Path("ports")).constData(), 0644);

        QProcess watcher;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KONSOLA_CONFIG_DIR"), config.Dir());
        watcher.setProcessEnvironment(env);
        const QStringList system3 = {
            QStringLiteral("--system"), QFile::decodeName(system.Roots().sys),
            QFile::decodeName(system.Roots().dev), QFile::decodeName(system.Roots().lock)};
        testsupport::StartAs(
            watcher, testsupport::kUnusedUid, QStringLiteral(KONSOLA_SERIAL_HELPER),
            system3 + QStringList{QStringLiteral("watch-port"), QStringLiteral("COM1"),
                                  QStringLiteral("--denied-window"), QStringLiteral("0")});
        QString reason;
        ASSERT_TRUE(WaitFor([&] {
            while (watcher.canReadLine()) {
                const QString line = QString::fromUtf8(watcher.readLine()).trimmed();
                if (line.startsWith(QStringLiteral("reason:"))) {
                    reason = line.mid(7).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
                }
            }
            return !reason.isEmpty();
        })) << watcher.readAllStandardError().toStdString();
        watcher.closeWriteChannel();
        watcher.waitForFinished(10000);
        EXPECT_EQ(reason,
                  QFile::decodeName(system.Dev("ttyUSB0")) +
                      QStringLiteral(": Permission denied\n") +
                      QString::fromLatin1(c.advice).arg(QString::fromStdString(dev.PortPath())));

        const QByteArray described = testsupport::RunAs(
            testsupport::kUnusedUid, QStringLiteral(KONSOLA_SERIAL_HELPER),
            system3 + QStringList{QStringLiteral("describe"), QStringLiteral("1")});
        EXPECT_EQ(described, system.Dev("ttyUSB0") + " no access\n");
        system.Unplug("ttyUSB0");
    }
}
