// The link heals itself: a device that goes away and comes back at the same
// path, or that appears only after the port was opened, is read again without
// the user; a busy port or one that keeps refusing the user is not retried.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/Comm.h"
#include "platform/system/PathWatch.h"
#include "platform/system/PathWatchTesting.h"
#include "platform/system/PortUsers.h"
#include "serial/PortConnection.h"
#include "tests/serial/SerialTestSupport.h"
#include "tests/support/FakeSystem.h"
#include "tests/support/LockFiles.h"
#include "tests/support/ProgramThreads.h"
#include "tools/device/SimDevice.h"

namespace {

using namespace serialtest;
using testsupport::ProgramThreads;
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
    ASSERT_TRUE(Opened(c));
    c.StartReceiver();
    const int threads = ProgramThreads();
    ASSERT_TRUE(adapter->Write("przed\r\n"));
    ASSERT_TRUE(WaitFor([&] { return console.text == "przed\r\n"; }));

    Unplug();
    ASSERT_TRUE(WaitFor([&] { return console.status == kFailed; }));
    EXPECT_TRUE(console.reason.contains(QStringLiteral("The device has gone")))
        << console.reason.toStdString();
    EXPECT_TRUE(c.Waiting());
    EXPECT_TRUE(WaitUntilReceiverWaitsForAPort(c)) << "while it waits, nothing reads";

    Plug();
    ASSERT_TRUE(WaitFor([&] { return console.status == kOpen; }));
    ASSERT_TRUE(adapter->Write("po\r\n"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "przed\r\npo\r\n"; }))
        << console.text.toStdString();
    EXPECT_FALSE(c.Waiting());
    EXPECT_EQ(Changes(console.statuses), (std::vector<QString>{kOpen, kFailed, kOpen}));
    EXPECT_EQ(ProgramThreads(), threads) << "the same single receiver goes on";
}

TEST_F(HotPlug, DeviceAbsentAtTheStartIsOpenedWhenItAppears) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    EXPECT_FALSE(Opened(c));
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

// A device that appears after its open failed but before the watch is armed
// makes no event the watch could see; the look would find it only after its
// period, which here is longer than the test.
TEST_F(HotPlug, DeviceThatAppearsJustBeforeTheWatchIsArmedIsOpened) {
    const pathwatchtesting::BeforeArming::Scope appearing(
        pathwatchtesting::beforeArming, [&](const QByteArray& path) {
            if (path == QFile::encodeName(link_) && !adapter.has_value()) {
                Plug();
            }
        });
    serial::PortConnection::Timing timing;
    timing.lookMs = 3600 * 1000;
    serial::PortConnection c(console, timing);
    c.SetPortName("COM1");
    EXPECT_FALSE(Opened(c));
    c.StartReceiver();
    ASSERT_TRUE(adapter.has_value()) << "the device appeared while the watch was armed";
    ASSERT_TRUE(WaitFor([&] { return console.status == kOpen; })) << console.reason.toStdString();
    ASSERT_TRUE(adapter->Write("jest"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "jest"; }));
    EXPECT_FALSE(c.Waiting());
    EXPECT_EQ(Changes(console.statuses), (std::vector<QString>{kFailed, kOpen}));
}

// The ways an absent device is seen appearing: by the events of the folders
// on the way to it (a missing folder is watched through the nearest one that
// exists, a link through its target's folder too), and, where a folder
// reports nothing, by the look once a second. The cases seen by events give
// the look a period longer than the test, so it cannot have found them.
TEST(WaitingForTheDevice, EveryWayTheDeviceCanAppearIsSeen) {
    constexpr int kNever = 3600 * 1000;
    struct Case {
        const char* what;
        int lookMs;
        // Makes what is there before; returns the port's path.
        std::function<QByteArray(const QByteArray& root)> prepare;
        // The device's path, once it has appeared, is made in steps: after
        // each but the last the connection has tried the port again.
        std::vector<std::function<void(const QByteArray& root, device::SimDevice&)>> steps;
    };
    auto linkAt = [](const char* place) {
        return [place](const QByteArray& root, device::SimDevice& adapter) {
            adapter.LinkAt((root + place).toStdString());
        };
    };
    int fdNumber = -1;  // of the last case
    const Case cases[] = {
        {"in its folder",
         kNever,
         [](const QByteArray& root) { return root + "/ttyHOT"; },
         {linkAt("/ttyHOT")}},
        {"in folders that are not there yet",
         kNever,
         [](const QByteArray& root) { return root + "/serial/by-id/gps"; },
         {[](const QByteArray& root, device::SimDevice&) {
              ASSERT_TRUE(QDir().mkpath(QFile::decodeName(root + "/serial/by-id")));
          },
          linkAt("/serial/by-id/gps")}},
        {"through a link, in the folder of its target",
         kNever,
         [](const QByteArray& root) {
             EXPECT_TRUE(QDir().mkpath(QFile::decodeName(root + "/by-path")));
             EXPECT_EQ(
                 ::symlink((root + "/by-path/usb-0:1").constData(), (root + "/gps").constData()),
                 0);
             return root + "/gps";
         },
         {linkAt("/by-path/usb-0:1")}},
        {"where the folder reports nothing: a file descriptor in /proc",
         platform::PathWatch::kPollMs,
         [&](const QByteArray&) {
             // The lowest number from 600 on that is free now.
             const int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
             fdNumber = ::fcntl(any, F_DUPFD_CLOEXEC, 600);
             EXPECT_GE(fdNumber, 0);
             ::close(fdNumber);
             ::close(any);
             return "/proc/" + QByteArray::number(::getpid()) + "/fd/" +
                    QByteArray::number(fdNumber);
         },
         {[&](const QByteArray&, device::SimDevice& adapter) {
             const int fd = ::open(adapter.PortPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::dup3(fd, fdNumber, O_CLOEXEC), fdNumber);
             ::close(fd);
         }}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TempConfig config;
        const QByteArray root = QFile::encodeName(config.Root());
        const QByteArray path = k.prepare(root);
        config.Put("ports", "COM1=" + path + "\n");
        device::SimDevice adapter;
        RecordingConsole console;
        serial::PortConnection::Timing timing;
        timing.lookMs = k.lookMs;
        serial::PortConnection c(console, timing);
        c.SetPortName("COM1");
        EXPECT_FALSE(Opened(c));
        c.StartReceiver();
        ASSERT_TRUE(c.Waiting()) << console.reason.toStdString();
        for (std::size_t i = 0; i < k.steps.size(); ++i) {
            const auto attempts = c.OpenAttempts();
            k.steps[i](root, adapter);
            if (i + 1 < k.steps.size()) {
                ASSERT_TRUE(WaitFor([&] { return c.OpenAttempts() > attempts; })) << "step " << i;
                ASSERT_TRUE(c.Waiting()) << "step " << i;
            }
        }
        ASSERT_TRUE(WaitFor([&] { return console.status == kOpen; }))
            << console.reason.toStdString();
        ASSERT_TRUE(adapter.Write("jest"));
        EXPECT_TRUE(WaitFor([&] { return console.text == "jest"; }));
        EXPECT_FALSE(c.Waiting());
        c.Shutdown();
        if (fdNumber >= 0) {
            ::close(fdNumber);
        }
    }
}

TEST_F(HotPlug, BusyPortOpensOnceItsHolderLetsGo) {
    // Another opener holds it (one in this process is refused as one in
    // another process is).
    const platform::HANDLE holder = platform::CreateFileA(
        QByteArray::fromStdString(com2.PortPath()), platform::GENERIC_READ, 0);
    ASSERT_NE(holder, platform::INVALID_HANDLE_VALUE);

    serial::PortConnection c(console);
    c.SetPortName("COM2");
    EXPECT_FALSE(Opened(c));
    c.StartReceiver();
    EXPECT_TRUE(console.reason.contains("Device or resource busy")) << console.reason.toStdString();
    EXPECT_TRUE(c.Waiting()) << "it is tried again once the holder lets go";

    platform::CloseHandle(holder);  // the other opener lets go
    ASSERT_TRUE(WaitFor([&] { return console.status == QStringLiteral("Port: COM2"); }))
        << console.reason.toStdString();
    EXPECT_FALSE(c.Waiting());
    EXPECT_EQ(console.statuses, (std::vector<QString>{QString::fromUtf8("Błąd otwarcia portu COM2"),
                                                      QStringLiteral("Port: COM2")}));
}

// While konsola waits for the program that holds its device, the path is
// watched too: when it comes to lead to another device, or its node goes,
// the port is tried at once, not when the holder ends.
TEST(WaitingForAHolder, PathThatChangesIsTriedAtOnce) {
    TempConfig config;
    testsupport::FakeSystem system;
    const QByteArray link = QFile::encodeName(config.Root()) + "/ttyHOT";
    config.Put("ports", "COM1=" + link + "\n");
    for (const bool moved : {true, false}) {
        SCOPED_TRACE(moved ? "the link leads to another device" : "the node goes");
        std::optional<device::SimDevice> held(std::in_place);
        ::unlink(link.constData());
        ASSERT_EQ(::symlink(held->PortPath().c_str(), link.constData()), 0);
        // Its lock names a live program, which stays.
        Spawned minicom("sleep", {"600"});
        ASSERT_TRUE(WaitFor([&] { return platform::ProgramOf(minicom.Pid()) == "sleep"; }));
        {
            QFile lock(QFile::decodeName(system.Roots().lock + '/' +
                                         testsupport::PtyLockName(held->PortPath())));
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
            lock.write(testsupport::PidText(minicom.Pid()));
        }
        RecordingConsole console;
        serial::PortConnection::Timing timing;
        timing.lookMs = 3600 * 1000;  // no look once a second stands in
        serial::PortConnection c(console, timing);
        c.SetPortName("COM1");
        EXPECT_FALSE(Opened(c));
        c.StartReceiver();
        ASSERT_TRUE(console.reason.endsWith(QStringLiteral("opens when sleep lets go")))
            << console.reason.toStdString();
        ASSERT_TRUE(c.Waiting());

        device::SimDevice free;
        if (moved) {
            const QByteArray next = link + ".new";
            ASSERT_EQ(::symlink(free.PortPath().c_str(), next.constData()), 0);
            ASSERT_EQ(::rename(next.constData(), link.constData()), 0);
            ASSERT_TRUE(WaitFor([&] { return console.status == kOpen; }))
                << console.reason.toStdString();
            ASSERT_TRUE(free.Write("wolny"));
            EXPECT_TRUE(WaitFor([&] { return console.text == "wolny"; }));
        } else {
            held.reset();  // the pseudo-terminal goes; the link stays, leading nowhere
            // Its close may be seen while its node is still there (then the
            // holder is found again); its node's going is seen too.
            EXPECT_TRUE(WaitFor([&] {
                return !c.Opening() &&
                       console.reason.contains(QStringLiteral("waits for the device"));
            })) << console.reason.toStdString();
            EXPECT_TRUE(c.Waiting());
        }
        EXPECT_EQ(::kill(pid_t(minicom.Pid()), 0), 0) << "the holder ended meanwhile";
        c.Shutdown();
    }
}

// A new port name ends the waiting for the old one.
TEST_F(HotPlug, ReopeningUnderAnotherNameEndsTheWaiting) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    Opened(c);
    c.StartReceiver();
    ASSERT_TRUE(c.Waiting());

    c.ClosePortHandle();
    c.SetPortName("COM2");
    ASSERT_TRUE(Opened(c));
    EXPECT_FALSE(c.Waiting());
    // The old device appearing is an event in a folder a watch would see, at
    // once: served here, it wakes nothing.
    const auto attempts = c.OpenAttempts();
    Plug();
    QCoreApplication::processEvents();
    EXPECT_EQ(c.OpenAttempts(), attempts);
    EXPECT_EQ(console.status, QStringLiteral("Port: COM2"));
    ASSERT_TRUE(com2.Write("drugi"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "drugi"; }));
    EXPECT_EQ(Changes(console.statuses),
              (std::vector<QString>{kFailed, QStringLiteral("Port: COM2")}));
}

// (How long it takes is bench_serial's serial.shutdown_waiting_ms.)
TEST_F(HotPlug, ShutdownWhileWaitingIsFinal) {
    auto c = std::make_unique<serial::PortConnection>(console);
    c->SetPortName("COM1");
    Opened(*c);
    c->StartReceiver();
    ASSERT_TRUE(c->Waiting());
    ASSERT_TRUE(WaitUntilReceiverWaitsForAPort(*c));
    c->Shutdown();
    EXPECT_FALSE(c->Waiting());
    EXPECT_FALSE(c->ReceiverRunning());
    c.reset();
    Plug();
    QCoreApplication::processEvents();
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
    EXPECT_FALSE(Opened(c));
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
    // The status lines the watcher has printed so far; waiting_ has, for
    // each, whether the connection went on waiting then.
    QStringList Statuses() {
        while (watcher_.canReadLine() || watcher_.waitForReadyRead(10)) {
            const QString line = QString::fromUtf8(watcher_.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("status:"))) {
                statuses_ << line.mid(7);
            } else if (line.startsWith(QStringLiteral("waiting:"))) {
                waiting_.push_back(line == QStringLiteral("waiting:yes"));
            }
        }
        return statuses_;
    }

    QProcess watcher_;
    QStringList statuses_;
    std::vector<bool> waiting_;
};

TEST_F(NewNode, RefusalWhileTheNodeIsNewIsTriedAgain) {
    Plug();
    SetNodeMode(0600);
    // However long the watcher takes to start as "nobody", the node is new.
    StartWatcher(10 * 60 * 1000);
    ASSERT_TRUE(WaitFor([&] { return Statuses().size() >= 2; })) << "tried again";
    EXPECT_EQ(Statuses().mid(0, 2), (QStringList{kFailed, kFailed}));
    ASSERT_FALSE(waiting_.empty());
    EXPECT_TRUE(waiting_[0]);
    SetNodeMode(0666);  // udev gives the user access
    EXPECT_TRUE(WaitFor([&] { return Statuses().contains(kOpen); }))
        << Statuses().join('|').toStdString();
}

TEST_F(NewNode, RefusalOfAnOlderNodeWaitsForTheUser) {
    Plug();
    SetNodeMode(0600);
    const QByteArray node = QByteArray::fromStdString(adapter->PortPath());
    ASSERT_TRUE(WaitFor([&] { return platform::NodeAgeMs(node) > 300; }));
    StartWatcher(300);  // younger than the node
    ASSERT_TRUE(WaitFor([&] { return !Statuses().isEmpty(); }));
    EXPECT_EQ(Statuses(), QStringList{kFailed});
    ASSERT_EQ(waiting_.size(), 1u);
    EXPECT_FALSE(waiting_[0]) << "nothing will try it again";
}

}  // namespace
