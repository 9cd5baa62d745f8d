// COM names for the machine's serial devices: the order in which they are
// given, that they last, that the `ports` file is only ever added to, and
// what each name shows; on a system of the test's own.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "platform/system/FolderLock.h"
#include "platform/system/SerialDevices.h"
#include "serial/PortNames.h"
#include "tests/serial/SerialTestSupport.h"
#include "tests/support/FakeSystem.h"

namespace {

using platform::SerialDevice;
using serial::GivenName;
using serial::NameLine;
using serial::PortNames;
using testsupport::FakeSystem;
using testsupport::TempConfig;
using Lines = std::array<NameLine, serial::kPortCount>;

// ---- The order of names (no files) ----

SerialDevice Usb(const QByteArray& node, const QByteArray& byId = {}) {
    SerialDevice d;
    d.node = "/dev/" + node;
    d.real = d.node;
    d.stable = byId.isEmpty() ? d.node : "/dev/serial/by-id/" + byId;
    return d;
}

SerialDevice Uart(int line) {
    SerialDevice d = Usb("ttyS" + QByteArray::number(line));
    d.uartLine = line;
    return d;
}

SerialDevice Unsettled(SerialDevice d) {
    d.settled = false;
    return d;
}

Lines Listing(std::initializer_list<std::pair<int, QByteArray>> listed) {
    Lines lines;
    for (const auto& [number, device] : listed) {
        lines[std::size_t(number - 1)] = {device,
                                          device.startsWith("/dev/") ? device : QByteArray()};
    }
    return lines;
}

TEST(GiveNames, OrderOfTheNames) {
    const struct {
        const char* what;
        Lines lines;
        std::vector<SerialDevice> found;
        std::vector<GivenName> given;
    } cases[] = {
        {"one adapter on a machine without UARTs gets COM1",
         {},
         {Usb("ttyUSB0", "usb-FTDI_FT232R_USB_UART_A1-if00-port0")},
         {{1, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"}}},
        {"nodes in the order people count them, whatever order they are found in",
         {},
         {Usb("ttyUSB10"), Usb("ttyUSB2"), Usb("ttyACM0")},
         {{1, "/dev/ttyACM0"}, {2, "/dev/ttyUSB2"}, {3, "/dev/ttyUSB10"}}},
        {"a UART keeps the name that opened it by default; adapters take the lowest free",
         {},
         {Usb("ttyUSB0"), Uart(1)},
         {{1, "/dev/ttyUSB0"}, {2, "/dev/ttyS1"}}},
        {"UARTs before adapters when their own names are taken",
         Listing({{1, "/dev/ttyACM5"}, {2, "/dev/ttyACM6"}}),
         {Usb("ttyACM0"), Uart(0), Uart(1)},
         {{3, "/dev/ttyS0"}, {4, "/dev/ttyS1"}}},
        {"a UART beyond ttyS3 is like any device",
         {},
         {Uart(7), Usb("ttyUSB0")},
         {{1, "/dev/ttyS7"}, {2, "/dev/ttyUSB0"}}},
        {"a name whose device is away is not free",
         Listing({{1, "/dev/serial/by-id/usb-gone-if00"}}),
         {Usb("ttyUSB0", "usb-new-if00")},
         {{2, "/dev/serial/by-id/usb-new-if00"}}},
        {"a fifth device gets no name",
         {},
         {Usb("ttyUSB0"), Usb("ttyUSB1"), Usb("ttyUSB2"), Usb("ttyUSB3"), Usb("ttyUSB4")},
         {{1, "/dev/ttyUSB0"}, {2, "/dev/ttyUSB1"}, {3, "/dev/ttyUSB2"}, {4, "/dev/ttyUSB3"}}},
        {"no name is free: nothing is given",
         Listing({{1, "/dev/a"}, {2, "/dev/b"}, {3, "/dev/c"}, {4, "/dev/d"}}),
         {Usb("ttyUSB0"), Uart(0)},
         {}},
        {"a device waiting for its by-id link gets no name yet",
         {},
         {Unsettled(Usb("ttyUSB0")), Usb("ttyUSB1")},
         {{1, "/dev/ttyUSB1"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serial::GiveNames(c.lines, c.found), c.given) << c.what;
    }
}

// A line names a device by its stable name, by its node, or by any path that
// leads to the same node: such a device is not named twice.
TEST(GiveNames, DeviceThatALineNamesAlreadyGetsNoSecondName) {
    const SerialDevice adapter = Usb("ttyUSB0", "usb-FTDI-if00");
    const struct {
        const char* what;
        NameLine line;
    } cases[] = {
        {"its by-id link", {"/dev/serial/by-id/usb-FTDI-if00", "/dev/ttyUSB0"}},
        {"its node, as users write it", {"/dev/ttyUSB0", "/dev/ttyUSB0"}},
        {"a link of the user's own", {"/dev/gps", "/dev/ttyUSB0"}},
        {"its by-id link while it is away", {"/dev/serial/by-id/usb-FTDI-if00", {}}},
    };
    for (const auto& c : cases) {
        Lines lines;
        lines[2] = c.line;
        EXPECT_EQ(serial::GiveNames(lines, {adapter}), std::vector<GivenName>{}) << c.what;
    }
}

// ---- Names on a system of the test's own ----

// Plugs ptys' stand-ins: nodes that are plain files, which is all naming looks
// at. Devices are settled at once unless a test says otherwise.
class Naming : public ::testing::Test {
protected:
    static FakeSystem::Tty Adapter(const char* node, const char* byId,
                                   const char* product = "FT232R USB UART") {
        FakeSystem::Tty t;
        t.name = node;
        t.byId = byId;
        t.product = product;
        return t;
    }
    QByteArray Line(int number, const QByteArray& device) const {
        return "COM" + QByteArray::number(number) + '=' + device + '\n';
    }
    std::vector<GivenName> Look(PortNames::Timing timing = {0, 0}) {
        PortNames names(timing, {});
        return names.LookForDevices();
    }

    TempConfig config;
    FakeSystem system;
};

TEST_F(Naming, NamesAreWrittenAndLastAcrossRunsAndReplugs) {
    system.Plug(Adapter("ttyUSB0", "usb-FTDI_FT232R_USB_UART_A1-if00-port0"));
    const QByteArray a = system.ById("usb-FTDI_FT232R_USB_UART_A1-if00-port0");
    EXPECT_EQ(Look(), std::vector<GivenName>({{1, a}}));
    EXPECT_EQ(config.Get("ports"), Line(1, a));

    // The next run: the adapter came back as ttyUSB1, and another one is
    // plugged in at ttyUSB0.
    system.Unplug("ttyUSB0");
    system.Plug(Adapter("ttyUSB1", "usb-FTDI_FT232R_USB_UART_A1-if00-port0"));
    system.Plug(Adapter("ttyUSB0", "usb-Prolific_PL2303-if00-port0", "USB-Serial Controller"));
    const QByteArray b = system.ById("usb-Prolific_PL2303-if00-port0");
    EXPECT_EQ(Look(), std::vector<GivenName>({{2, b}}));
    EXPECT_EQ(config.Get("ports"), Line(1, a) + Line(2, b));
    EXPECT_EQ(serial::DeviceFor("COM1").path, a);

    // Nothing new: nothing is written.
    EXPECT_TRUE(Look().empty());
    EXPECT_EQ(config.Get("ports"), Line(1, a) + Line(2, b));
}

// The file is only added to: the user's lines, comments, spacing and line
// ends stay byte for byte, and a device the user has named keeps that name.
TEST_F(Naming, PortsFileIsOnlyAddedToAndTheUsersLinesWin) {
    const QByteArray acm = system.Plug(Adapter("ttyACM0", "usb-Arduino_Uno_7543-if00"));
    system.Plug(Adapter("ttyUSB0", "usb-FTDI_FT232R_USB_UART_A1-if00-port0"));
    const QByteArray mine = "# mine\r\n  COM3 = " + acm + "  \r\nCOM1=/dev/ttyUSB9";
    config.Put("ports", mine);

    const QByteArray ftdi = system.ById("usb-FTDI_FT232R_USB_UART_A1-if00-port0");
    EXPECT_EQ(Look(), std::vector<GivenName>({{2, ftdi}}));
    EXPECT_EQ(config.Get("ports"), mine + '\n' + Line(2, ftdi));
    EXPECT_EQ(serial::DeviceFor("COM3").path, acm);
    EXPECT_EQ(serial::DeviceFor("COM1").path, "/dev/ttyUSB9");
}

// Takes the events of inotify until the file name has been closed after
// reading, by anyone; false when that does not happen within 30 s.
bool WaitForRead(int inotify, const QByteArray& name) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd p{inotify, POLLIN, 0};
        if (::poll(&p, 1, 30000) != 1) {
            return false;
        }
        const ssize_t n = ::read(inotify, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->len > 0 && name == e->name) {
                return true;
            }
        }
    }
}

// Two instances of the program adding their lines to `ports` at the same
// moment. Each sees a device the other does not, and both see one more, by
// different paths to the same node. The test holds the folder's lock until
// both have read the file, so both plan from the same old file; whichever
// takes the lock second (it varies: the test goes round a few times, with a
// fresh settings folder each time) must read the file again under it. Each
// device ends with one line, no name is given twice, and the user's line
// stays.
TEST_F(Naming, InstancesAddingLinesAtOnceLoseAndDuplicateNothing) {
    FakeSystem other;
    system.Plug(Adapter("ttyUSB0", "usb-Alpha-if00"));
    const QByteArray shared = system.Plug(Adapter("ttyUSB1", "usb-Shared-if00"));
    other.Plug(Adapter("ttyACM0", "usb-Beta-if00"));
    FakeSystem::Tty sameNode;
    sameNode.name = "ttyUSB5";
    sameNode.target = shared.toStdString();
    other.Plug(sameNode);
    const std::set<std::string> devices = {platform::RealPath(system.Dev("ttyUSB0")).toStdString(),
                                           platform::RealPath(shared).toStdString(),
                                           platform::RealPath(other.Dev("ttyACM0")).toStdString()};

    QProcess instances[2];
    const FakeSystem* systems[2] = {&system, &other};
    for (int i = 0; i < 2; ++i) {
        const platform::SysRoots& roots = systems[i]->Roots();
        instances[i].start(QStringLiteral(KONSOLA_SERIAL_HELPER),
                           {"--system", QFile::decodeName(roots.sys), QFile::decodeName(roots.dev),
                            QFile::decodeName(roots.lock), "name-devices"});
        ASSERT_TRUE(instances[i].waitForReadyRead(30000));
        ASSERT_EQ(instances[i].readLine().trimmed(), "ready");
    }
    // Lines until "done", without it.
    auto answer = [](QProcess& p) {
        QList<QByteArray> lines;
        for (;;) {
            if (!p.canReadLine() && !p.waitForReadyRead(30000)) {
                ADD_FAILURE() << "no answer";
                return lines;
            }
            const QByteArray line = p.readLine().trimmed();
            if (line == "done") {
                return lines;
            }
            lines << line;
        }
    };

    const QByteArray mine = "# mine\nCOM4=/dev/mine\n";
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const QString folder = config.Root() + "/round" + QString::number(round);
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + "/ports");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(mine) == mine.size());
        file.close();

        const int inotify = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(inotify, 0);
        ASSERT_GE(
            ::inotify_add_watch(inotify, QFile::encodeName(folder).constData(), IN_CLOSE_NOWRITE),
            0);
        {
            const platform::FolderLock lock(folder);
            ASSERT_TRUE(lock.Held());
            // One after the other, so that the kernel cannot fold their
            // reads into one event.
            for (QProcess& p : instances) {
                p.write(QFile::encodeName(folder) + '\n');
                ASSERT_TRUE(p.waitForBytesWritten(30000));
                ASSERT_TRUE(WaitForRead(inotify, "ports")) << "it has read the file";
            }
        }
        ::close(inotify);
        QList<QByteArray> given;
        for (QProcess& p : instances) {
            given << answer(p);
        }

        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        ASSERT_TRUE(written.startsWith(mine)) << written.toStdString();
        QList<QByteArray> added = written.mid(mine.size()).split('\n');
        ASSERT_EQ(added.takeLast(), QByteArray()) << "lines end in a line feed";
        std::set<std::string> names;
        std::set<std::string> named;
        for (const QByteArray& line : added) {
            names.insert(line.left(line.indexOf('=')).toStdString());
            named.insert(platform::RealPath(line.mid(line.indexOf('=') + 1)).toStdString());
        }
        EXPECT_EQ(added.size(), 3) << written.toStdString();
        EXPECT_EQ(names, (std::set<std::string>{"COM1", "COM2", "COM3"})) << written.toStdString();
        EXPECT_EQ(named, devices) << written.toStdString();
        for (const QByteArray& g : given) {
            EXPECT_TRUE(added.contains(g.mid(6)))
                << g.toStdString() << " is not in " << written.toStdString();
        }
    }
    for (QProcess& p : instances) {
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
    }
}

TEST_F(Naming, OnlyDevicesWithHardwareAreNamed) {
    FakeSystem::Tty uart;
    uart.name = "ttyS0";
    uart.dev = "4:64";
    uart.uartType = 4;  // 16550A
    system.Plug(uart);
    for (const char* phantom : {"ttyS1", "ttyS2", "ttyS3"}) {
        FakeSystem::Tty t;
        t.name = phantom;
        t.dev = "4:" + QByteArray::number(64 + phantom[4] - '0');
        t.uartType = 0;  // PORT_UNKNOWN
        system.Plug(t);
    }
    // cdc-acm reports type 0 too, but it is no 8250 port.
    FakeSystem::Tty acm = Adapter("ttyACM0", "usb-Arduino-if00");
    acm.dev = "166:0";
    acm.uartType = 0;
    system.Plug(acm);
    for (const char* virtualTty : {"tty1", "console", "ptmx"}) {
        system.AddVirtual(virtualTty);
    }

    EXPECT_EQ(Look(), std::vector<GivenName>(
                          {{1, system.Dev("ttyS0")}, {2, system.ById("usb-Arduino-if00")}}));
}

TEST_F(Naming, FifthDeviceGetsNoName) {
    for (int i = 0; i < 5; ++i) {
        system.Plug(Adapter(("ttyUSB" + std::to_string(i)).c_str(), ""));
    }
    Look();
    EXPECT_EQ(config.Get("ports"), Line(1, system.Dev("ttyUSB0")) + Line(2, system.Dev("ttyUSB1")) +
                                       Line(3, system.Dev("ttyUSB2")) +
                                       Line(4, system.Dev("ttyUSB3")));
    PortNames names({0, 0}, {});
    names.LookForDevices();
    for (int number = 1; number <= 4; ++number) {
        EXPECT_NE(names.Describe(number).device, system.Dev("ttyUSB4")) << number;
    }
}

// Where the names cannot be written, they hold for the run: the device opens
// under its name until the program ends, and the next run names afresh.
TEST_F(Naming, NamesThatCannotBeWrittenHoldForTheRun) {
    system.Plug(Adapter("ttyUSB0", "usb-FTDI-if00"));
    const QByteArray ftdi = system.ById("usb-FTDI-if00");
    const struct {
        const char* what;
        std::function<void(TempConfig&)> make;
    } cases[] = {
        {"no settings folder can be made", [](TempConfig& own) { own.MoveBelowAPlainFile(); }},
        {"the ports file cannot be read",
         [](TempConfig& own) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(own.Path("ports")).constData(), 0600), 0);
         }},
    };
    for (const auto& c : cases) {
        TempConfig own;
        c.make(own);
        PortNames names({0, 0}, {});
        EXPECT_EQ(names.LookForDevices(), std::vector<GivenName>({{1, ftdi}})) << c.what;
        EXPECT_EQ(names.DeviceFor("COM1").path, ftdi) << c.what;
        EXPECT_TRUE(names.LookForDevices().empty()) << c.what << ": named once";
        EXPECT_NE(serial::DeviceFor("COM1").path, ftdi) << c.what << ": not in the file";
    }
}

// udev adds the by-id link a moment after the node: a new node waits for it,
// so that the name is written for the link that lasts.
TEST_F(Naming, NewNodeWaitsForItsByIdLink) {
    system.Plug(Adapter("ttyUSB0", ""));
    const PortNames::Timing timing{0, 60000};
    EXPECT_TRUE(Look(timing).empty()) << "a young node without a by-id link";
    system.AddById("usb-FTDI-if00", "ttyUSB0");
    EXPECT_EQ(Look(timing), std::vector<GivenName>({{1, system.ById("usb-FTDI-if00")}}));
}

// Seen while the program runs, by the device folder's events: the node
// first, its by-id link later (in a folder that does not exist yet).
TEST_F(Naming, DeviceThatAppearsWhileRunningIsNamedByItsByIdLink) {
    std::vector<GivenName> told;
    PortNames names({50, 60000}, [&](const std::vector<GivenName>& given) { told = given; });
    names.LookForDevices();
    names.WatchForDevices();

    auto looks = names.Looks();
    system.Plug(Adapter("ttyUSB0", ""));
    ASSERT_TRUE(serialtest::WaitFor([&] { return names.Looks() > looks; }));
    EXPECT_TRUE(told.empty()) << "the node was named without waiting for its link";
    system.AddById("usb-FTDI-if00", "ttyUSB0");
    const QByteArray ftdi = system.ById("usb-FTDI-if00");
    ASSERT_TRUE(serialtest::WaitFor([&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<GivenName>({{1, ftdi}}));
    EXPECT_EQ(config.Get("ports"), Line(1, ftdi));

    // Stopped: no watch, no look to come; the folder's event of a new device
    // is there at once, and served it wakes nothing.
    names.Stop();
    EXPECT_FALSE(names.Watching());
    told.clear();
    looks = names.Looks();
    system.Plug(Adapter("ttyUSB1", "usb-second-if00"));
    QCoreApplication::processEvents();
    EXPECT_EQ(names.Looks(), looks);
    EXPECT_TRUE(told.empty());
}

// What each name shows: the device, its description and whether it is
// there now.
TEST_F(Naming, EachNameDescribesItsDevice) {
    const QByteArray gone = "/dev/serial/by-id/usb-gone-if00";
    config.Put("ports", Line(3, gone));
    system.Plug(Adapter("ttyUSB0", "usb-FTDI-if00"));
    FakeSystem::Tty phantom;
    phantom.name = "ttyS1";
    phantom.dev = "4:65";
    phantom.uartType = 0;
    system.Plug(phantom);

    PortNames names({0, 0}, {});
    names.LookForDevices();
    const struct {
        int number;
        QByteArray device;
        QString description;
        bool connected;
    } cases[] = {
        {1, system.ById("usb-FTDI-if00"), QStringLiteral("FT232R USB UART"), true},
        {2, {}, {}, false},  // the default, ttyS1, has no UART
        {3, gone, {}, false},
        {4, {}, {}, false},  // the default, ttyS3, is not there
    };
    for (const auto& c : cases) {
        const PortNames::Entry e = names.Describe(c.number);
        EXPECT_EQ(e.device, c.device) << c.number;
        EXPECT_EQ(e.description, c.description) << c.number;
        EXPECT_EQ(e.connected, c.connected) << c.number;
    }

    system.Unplug("ttyUSB0");
    names.LookForDevices();
    const PortNames::Entry away = names.Describe(1);
    EXPECT_EQ(away.device, system.ById("usb-FTDI-if00"));
    EXPECT_FALSE(away.connected);
}

}  // namespace
