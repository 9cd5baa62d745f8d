// The link heals itself: a device that goes away and comes back at the same
// path, or that appears only after the port was opened, is read again without
// the user; a busy port or one that keeps refusing the user is not retried.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "serial/comm_data.h"
#include "tests/serial/SerialTestSupport.h"
#include "tests/support/FakeSystem.h"
#include "tools/device/SimDevice.h"

namespace {

using namespace serialtest;
using testsupport::TempConfig;

const QString kOpen = QStringLiteral("Port: COM1");
const QString kFailed = QString::fromUtf8("Błąd otwarcia portu COM1");

// The status texts as the user sees them change: an attempt that fails again
// while the device is still away writes the same text once more.
std::vector<QString> Changes(const std::vector<QString>& statuses) {
    std::vector<QString> changes;
    for (const QString& s : statuses) {
        if (changes.empty() || changes.back() != s) {
            changes.push_back(s);
        }
    }
    return changes;
}

int ThreadCount() {
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// COM1 is a link that a simulated adapter makes when it is plugged in and
// that goes with it, as udev's /dev/serial/by-id links do; COM2 is a device
// that stays.
class HotPlug : public ::testing::Test {
protected:
    HotPlug() : link_(config.Root() + "/ttyHOT") {
        config.Put("ports", "COM1=" + QFile::encodeName(link_) +
                                "\nCOM2=" + QByteArray::fromStdString(com2.PortPath()) + "\n");
    }

    void Plug() {
        adapter.emplace();
        adapter->LinkAt(QFile::encodeName(link_).toStdString());
    }
    void Unplug() { adapter->Vanish(); }

    // Runs the event loop for a while.
    static void Pump(int ms) { QTest::qWait(ms); }

    TempConfig config;
    QString link_;
    std::optional<device::SimDevice> adapter;
    device::SimDevice com2;
    RecordingConsole console;
};

TEST_F(HotPlug, DeviceThatGoesAndComesBackIsReadAgainWithoutTheUser) {
    Plug();
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(c.OpenPort());
    c.StartReceiver();
    const int threads = ThreadCount();
    ASSERT_TRUE(adapter->Write("przed\r\n"));
    ASSERT_TRUE(WaitFor([&] { return console.text == "przed\r\n"; }));

    Unplug();
    ASSERT_TRUE(WaitFor([&] { return console.status == kFailed; }));
    EXPECT_TRUE(console.reason.contains(QStringLiteral("The device has gone")))
        << console.reason.toStdString();
    EXPECT_TRUE(c.Waiting());
    // While it waits, nothing reads.
    const auto before = c.ReceiverWakeups();
    Pump(1000);
    EXPECT_LE(c.ReceiverWakeups() - before, 1u);

    Plug();
    ASSERT_TRUE(WaitFor([&] { return console.status == kOpen; }));
    ASSERT_TRUE(adapter->Write("po\r\n"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "przed\r\npo\r\n"; }))
        << console.text.toStdString();
    EXPECT_FALSE(c.Waiting());
    EXPECT_EQ(Changes(console.statuses), (std::vector<QString>{kOpen, kFailed, kOpen}));
    EXPECT_EQ(ThreadCount(), threads) << "the same single receiver goes on";
}

TEST_F(HotPlug, DeviceAbsentAtTheStartIsOpenedWhenItAppears) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    EXPECT_FALSE(c.OpenPort());
    c.StartReceiver();
    EXPECT_EQ(console.status, kFailed);
    EXPECT_TRUE(console.reason.contains(QStringLiteral("No such file or directory")))
        << console.reason.toStdString();
    EXPECT_TRUE(console.reason.contains(QStringLiteral("waits for the device")))
        << console.reason.toStdString();
    EXPECT_TRUE(c.Waiting());

    Plug();
    ASSERT_TRUE(WaitFor([&] { return console.status == kOpen; }));
    ASSERT_TRUE(adapter->Write("jest"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "jest"; }));
    EXPECT_EQ(Changes(console.statuses), (std::vector<QString>{kFailed, kOpen}));
}

// Found by its folder's events, not by the once-a-second look: it opens well
// within the look's period.
TEST_F(HotPlug, AppearingDeviceIsSeenAtOnce) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    c.OpenPort();
    Pump(50);
    QElapsedTimer timer;
    timer.start();
    Plug();
    ASSERT_TRUE(WaitFor([&] { return console.status == kOpen; }));
    EXPECT_LT(timer.elapsed(), 500);
}

TEST_F(HotPlug, BusyPortIsNotRetried) {
    // Another opener holds it (one in this process is refused as one in
    // another process is).
    const platform::HANDLE holder = platform::CreateFileA(
        QByteArray::fromStdString(com2.PortPath()), platform::GENERIC_READ, 0);
    ASSERT_NE(holder, platform::INVALID_HANDLE_VALUE);

    serial::PortConnection c(console);
    c.SetPortName("COM2");
    EXPECT_FALSE(c.OpenPort());
    c.StartReceiver();
    EXPECT_TRUE(console.reason.contains("Device or resource busy")) << console.reason.toStdString();
    EXPECT_FALSE(c.Waiting());

    platform::CloseHandle(holder);  // the other opener lets go
    Pump(1500);
    EXPECT_EQ(console.statuses,
              std::vector<QString>{QString::fromUtf8("Błąd otwarcia portu COM2")});
}

// A new port name ends the waiting for the old one.
TEST_F(HotPlug, ReopeningUnderAnotherNameEndsTheWaiting) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    c.OpenPort();
    c.StartReceiver();
    ASSERT_TRUE(c.Waiting());

    c.ClosePortHandle();
    c.SetPortName("COM2");
    ASSERT_TRUE(c.OpenPort());
    EXPECT_FALSE(c.Waiting());
    Plug();
    Pump(1500);
    EXPECT_EQ(console.status, QStringLiteral("Port: COM2"));
    ASSERT_TRUE(com2.Write("drugi"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "drugi"; }));
    EXPECT_EQ(Changes(console.statuses),
              (std::vector<QString>{kFailed, QStringLiteral("Port: COM2")}));
}

TEST_F(HotPlug, ShutdownWhileWaitingIsImmediateAndFinal) {
    auto c = std::make_unique<serial::PortConnection>(console);
    c->SetPortName("COM1");
    c->OpenPort();
    c->StartReceiver();
    ASSERT_TRUE(c->Waiting());
    QElapsedTimer timer;
    timer.start();
    c->Shutdown();
    EXPECT_LT(timer.elapsed(), 200);
    EXPECT_FALSE(c->Waiting());
    c.reset();
    Plug();
    Pump(300);
    EXPECT_EQ(console.statuses, std::vector<QString>{kFailed});
}

// A name that no line lists opens its default device, absent here. An
// adapter plugged in while the program runs gets the lowest free name: when
// that is the name that failed, the port opens on the adapter.
TEST(HotPlugNaming, AdapterPluggedInWhileRunningGetsTheFailingNameAndOpens) {
    TempConfig config;
    testsupport::FakeSystem system;
    RecordingConsole console;
    serial::PortConnection::Timing timing;
    timing.naming = {50, 60000};
    serial::PortConnection c(console, timing);
    c.SetPortName("COM1");
    EXPECT_FALSE(c.OpenPort());
    c.StartReceiver();
    EXPECT_TRUE(console.reason.startsWith(QFile::decodeName(system.Dev("ttyS0")) +
                                          QStringLiteral(": No such file or directory")))
        << console.reason.toStdString();

    device::SimDevice adapter;
    testsupport::FakeSystem::Tty tty;
    tty.name = "ttyUSB0";
    tty.byId = "usb-FTDI_FT232R_USB_UART_A1-if00-port0";
    tty.target = adapter.PortPath();
    system.Plug(tty);
    ASSERT_TRUE(WaitFor([&] { return console.status == kOpen; }, 5000));
    EXPECT_EQ(console.reason, QFile::decodeName(system.ById(tty.byId)));
    ASSERT_TRUE(adapter.Write("dane"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "dane"; }));
    EXPECT_EQ(Changes(console.statuses), (std::vector<QString>{kFailed, kOpen}));
    c.Shutdown();
}

// The node of a freshly plugged adapter belongs to root until udev has given
// it its group: an ordinary user's open is refused for a moment. Run as
// "nobody" in a process of its own (root's opens are never refused).
class NewNode : public HotPlug {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "handing the node from root to a user needs root";
        }
        // Reachable by "nobody": the settings folder and the link's folder.
        ::chmod(QFile::encodeName(config.Root()).constData(), 0755);
        ::chmod(QFile::encodeName(config.Dir()).constData(), 0755);
        ::chmod(QFile::encodeName(config.Path("ports")).constData(), 0644);
    }
    void TearDown() override {
        if (watcher_.state() != QProcess::NotRunning) {
            watcher_.closeWriteChannel();
            watcher_.waitForFinished(10000);
        }
    }

    void SetNodeMode(mode_t mode) { ASSERT_EQ(::chmod(adapter->PortPath().c_str(), mode), 0); }
    void StartWatcher(int deniedWindowMs) {
        watcher_.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        watcher_.start(QStringLiteral(KONSOLA_SERIAL_HELPER),
                       {"watch-port", "COM1", "--as-nobody", "--denied-window",
                        QString::number(deniedWindowMs)});
        ASSERT_TRUE(watcher_.waitForStarted(30000));
    }
    // The status lines the watcher has printed so far.
    QStringList Statuses() {
        while (watcher_.canReadLine() || watcher_.waitForReadyRead(10)) {
            const QString line = QString::fromUtf8(watcher_.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("status:"))) {
                statuses_ << line.mid(7);
            }
        }
        return statuses_;
    }

    QProcess watcher_;
    QStringList statuses_;
};

TEST_F(NewNode, RefusalWhileTheNodeIsNewIsTriedAgain) {
    Plug();
    SetNodeMode(0600);
    StartWatcher(5000);
    ASSERT_TRUE(WaitFor([&] { return !Statuses().isEmpty(); }));
    EXPECT_EQ(Statuses(), QStringList{kFailed});
    Pump(600);          // tried a few times meanwhile
    SetNodeMode(0666);  // udev gives the user access
    EXPECT_TRUE(WaitFor([&] { return Statuses().contains(kOpen); }, 3000))
        << Statuses().join('|').toStdString();
}

TEST_F(NewNode, RefusalOfAnOlderNodeWaitsForTheUser) {
    Plug();
    SetNodeMode(0600);
    Pump(700);  // older than the window below
    StartWatcher(300);
    ASSERT_TRUE(WaitFor([&] { return !Statuses().isEmpty(); }));
    SetNodeMode(0666);
    Pump(1500);
    EXPECT_EQ(Statuses(), QStringList{kFailed});
}

}  // namespace
