#include <gtest/gtest.h>
#include <termios.h>

#include <QDialog>
#include <QProcess>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/Exception.h"
#include "serial/PortSetting.h"
#include "serial/comm_data.h"
#include "tests/serial/SerialTestSupport.h"
#include "tools/device/SimDevice.h"

namespace {

using namespace serialtest;
using platform::INVALID_HANDLE_VALUE;
using platform::NULL_HANDLE;

int ThreadCount() {
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Two simulated devices, mapped to COM1 and COM2; COM3 maps to a device that
// does not exist.
class PortConnectionTest : public ::testing::Test {
protected:
    PortConnectionTest() {
        config.Put("ports", "COM1=" + QByteArray::fromStdString(com1.PortPath()) +
                                "\nCOM2=" + QByteArray::fromStdString(com2.PortPath()) +
                                "\nCOM3=/nonexistent/ttyUSB7\n");
    }

    // Runs the event loop for a while (the receiver keeps reading meanwhile).
    static void Pump(int ms) { QTest::qWait(ms); }

    // The receiver's loop count over a stretch of time, events served.
    std::uint64_t WakeupsOver(serial::PortConnection& c, int ms) {
        const auto before = c.ReceiverWakeups();
        Pump(ms);
        return c.ReceiverWakeups() - before;
    }

    TempConfig config;
    device::SimDevice com1;
    device::SimDevice com2;
    RecordingConsole console;
};

TEST_F(PortConnectionTest, OpensThePortReportsItAndSetsTheLine) {
    serial::PortConnection c(console);
    EXPECT_EQ(c.PortHandle(), NULL_HANDLE);
    EXPECT_TRUE(c.PortName().isEmpty());
    c.SetPortName("COM1");
    EXPECT_TRUE(c.OpenPort());
    EXPECT_EQ(console.status, QStringLiteral("Port: COM1"));
    EXPECT_EQ(console.reason, QString::fromStdString(com1.PortPath()));
    EXPECT_NE(c.PortHandle(), NULL_HANDLE);
    EXPECT_NE(c.PortHandle(), INVALID_HANDLE_VALUE);

    termios t{};
    ASSERT_TRUE(com1.GetLineSettings(t));
    EXPECT_EQ(cfgetispeed(&t), speed_t(B9600));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
}

TEST_F(PortConnectionTest, NamesThatOpenNothingEndInTheFailureOutcome) {
    struct Case {
        QByteArray name;
        const char* status;
        const char* reasonHas;
    };
    const Case cases[] = {
        {"COM3", "Błąd otwarcia portu COM3", "/nonexistent/ttyUSB7: No such file or directory"},
        {"COM5", "Błąd otwarcia portu COM5", "COM5"},
        {"com1", "Błąd otwarcia portu com1", "com1"},
        {"", "Błąd otwarcia portu ", "names no serial port"},
        {"COM1 ", "Błąd otwarcia portu COM1 ", "names no serial port"},
        {"/dev/ptmx", "Błąd otwarcia portu /dev/ptmx", "names no serial port"},
        {"\xa3\xf3"
         "d\x9f",
         "Błąd otwarcia portu Łódź", "names no serial port"},
    };
    for (const Case& k : cases) {
        serial::PortConnection c(console);
        c.SetPortName(k.name);
        EXPECT_FALSE(c.OpenPort()) << k.status;
        EXPECT_EQ(console.status, QString::fromUtf8(k.status));
        EXPECT_TRUE(console.reason.contains(QString::fromUtf8(k.reasonHas)))
            << console.reason.toStdString();
        EXPECT_EQ(c.PortHandle(), INVALID_HANDLE_VALUE) << k.status;
    }
}

TEST_F(PortConnectionTest, SecondOpenerInThisProcessIsRefused) {
    serial::PortConnection first(console);
    first.SetPortName("COM1");
    ASSERT_TRUE(first.OpenPort());

    RecordingConsole otherConsole;
    serial::PortConnection second(otherConsole);
    second.SetPortName("COM1");
    EXPECT_FALSE(second.OpenPort());
    EXPECT_EQ(otherConsole.status, QString::fromUtf8("Błąd otwarcia portu COM1"));
    EXPECT_TRUE(otherConsole.reason.contains("Device or resource busy"))
        << otherConsole.reason.toStdString();

    first.ClosePortHandle();
    EXPECT_TRUE(second.OpenPort());
    EXPECT_EQ(otherConsole.status, QStringLiteral("Port: COM1"));
}

TEST_F(PortConnectionTest, SecondOpenerInAnotherProcessIsRefused) {
    QProcess holder;
    holder.start(QStringLiteral(KONSOLA_SERIAL_HELPER),
                 {"hold-port", QString::fromStdString(com2.PortPath())});
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_EQ(holder.readLine().trimmed(), "held");

    serial::PortConnection c(console);
    c.SetPortName("COM2");
    EXPECT_FALSE(c.OpenPort());
    EXPECT_EQ(console.status, QString::fromUtf8("Błąd otwarcia portu COM2"));
    EXPECT_TRUE(console.reason.contains("Device or resource busy")) << console.reason.toStdString();

    holder.closeWriteChannel();  // the other program lets go
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_TRUE(c.OpenPort());
    EXPECT_EQ(console.status, QStringLiteral("Port: COM2"));

    // And this program's hold keeps the other process out.
    QProcess second;
    second.start(QStringLiteral(KONSOLA_SERIAL_HELPER),
                 {"hold-port", QString::fromStdString(com2.PortPath())});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.readAllStandardOutput().trimmed(), "refused: Device or resource busy");
}

TEST_F(PortConnectionTest, HundredTwentyBytesArriveAsFiftyFiftyTwenty) {
    QByteArray sent;
    for (int i = 0; i < 120; ++i) {
        sent.append(char('A' + i % 26));
    }
    ASSERT_TRUE(
        com1.Write(sent.constData(), std::size_t(sent.size())));  // queued before the port opens
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(c.OpenPort());
    c.StartReceiver();
    ASSERT_TRUE(WaitFor([&] { return console.text.size() >= 120; }));
    ASSERT_EQ(console.chunks.size(), 3u);
    EXPECT_EQ(console.chunks[0].size(), 50);
    EXPECT_EQ(console.chunks[1].size(), 50);
    EXPECT_EQ(console.chunks[2].size(), 20);
    EXPECT_EQ(console.text, sent);
}

TEST_F(PortConnectionTest, ZeroBytesAreDroppedAloneAndTheRestOfTheChunkShown) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(c.OpenPort());
    c.StartReceiver();
    struct Case {
        QByteArray sent;
        const char* shown;  // nullptr: nothing is handed over
    };
    const Case cases[] = {
        {QByteArray("abc\0def", 7), "abcdef"},
        {QByteArray("\0\0\0", 3), nullptr},
        {QByteArray("\0lead", 5), "lead"},
        {QByteArray("tail\0", 5), "tail"},
        {QByteArray("a\0\0b\0c", 6), "abc"},
        {"\r\nline\rCR only\nLF only\x9c\xb9\xff", "\r\nline\rCR only\nLF only\x9c\xb9\xff"},
    };
    for (const Case& k : cases) {
        const std::size_t before = console.chunks.size();
        ASSERT_TRUE(com1.Write(k.sent.constData(), std::size_t(k.sent.size())));
        // Two full rounds of the receiver: the bytes have been read and handed over.
        const auto wakeups = c.ReceiverWakeups();
        ASSERT_TRUE(WaitFor([&] { return c.ReceiverWakeups() >= wakeups + 3; }));
        if (k.shown == nullptr) {
            EXPECT_EQ(console.chunks.size(), before) << "zero bytes only";
        } else {
            ASSERT_EQ(console.chunks.size(), before + 1) << k.shown;
            EXPECT_EQ(console.chunks.back(), QByteArray(k.shown)) << k.shown;
        }
    }
}

TEST_F(PortConnectionTest, IdleLineChangesNothing) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(c.OpenPort());
    c.StartReceiver();
    const auto wakeups = WakeupsOver(c, 400);
    EXPECT_TRUE(console.chunks.empty());
    EXPECT_GE(wakeups, 1u);  // it is reading, not stuck
    EXPECT_LE(wakeups, 6u);  // about ten a second
    EXPECT_EQ(console.status, QStringLiteral("Port: COM1"));
}

TEST_F(PortConnectionTest, VanishedDeviceDoesNotMakeTheReceiverSpin) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(c.OpenPort());
    c.StartReceiver();
    ASSERT_TRUE(com1.Write("before"));
    ASSERT_TRUE(WaitFor([&] { return console.text == "before"; }));

    com1.Vanish();
    const auto wakeups = WakeupsOver(c, 1000);
    EXPECT_LE(wakeups, 12u);
    EXPECT_EQ(console.text, "before");
    EXPECT_EQ(console.status, QStringLiteral("Port: COM1"));

    // Reopening onto a device that is there again brings data back.
    c.ClosePortHandle();
    c.SetPortName("COM2");
    ASSERT_TRUE(c.OpenPort());
    ASSERT_TRUE(com2.Write("after"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "beforeafter"; }))
        << console.text.toStdString() << " status " << console.status.toStdString() << " wakeups "
        << c.ReceiverWakeups();
}

TEST_F(PortConnectionTest, ReceiverWaitsWithoutSpinningWhileNoPortIsOpen) {
    serial::PortConnection c(console);
    c.OpenPort();  // empty name: fails
    c.StartReceiver();
    EXPECT_LE(WakeupsOver(c, 400), 1u);

    c.SetPortName("COM1");
    ASSERT_TRUE(c.OpenPort());
    ASSERT_TRUE(com1.Write("now"));
    ASSERT_TRUE(WaitFor([&] { return console.text == "now"; }));

    c.ClosePortHandle();  // closed, not reopened: waits again
    Pump(150);            // the read in progress ends
    EXPECT_LE(WakeupsOver(c, 400), 1u);
    ASSERT_TRUE(com1.Write("unread"));
    Pump(300);
    EXPECT_EQ(console.text, "now");
}

// The settings dialog's "OK": store the choice, close the port handle, take
// the new name, open the port, have a receiver read it.
TEST_F(PortConnectionTest, ReopenGoesOnWithTheNewPortAndLosesNoByteOfIt) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(c.OpenPort());
    c.StartReceiver();
    ASSERT_TRUE(com1.Write("one|"));
    ASSERT_TRUE(WaitFor([&] { return console.text == "one|"; }));
    const int threads = ThreadCount();

    QByteArray early;  // sent by the new device before the port is reopened
    QByteArray late;   // and after
    for (int i = 0; i < 1000; ++i) {
        early.append(char('a' + i % 26));
        late.append(char('0' + i % 10));
    }
    ASSERT_TRUE(com2.Write(early.constData(), std::size_t(early.size())));

    serial::WritePortSetting("COM2");
    c.ClosePortHandle();
    c.SetPortName("COM2");
    ASSERT_TRUE(c.OpenPort());
    c.StartReceiver();
    EXPECT_EQ(console.status, QStringLiteral("Port: COM2"));
    EXPECT_EQ(ThreadCount(), threads);  // still the one receiver
    ASSERT_TRUE(com1.Write("old port, closed"));
    ASSERT_TRUE(com2.Write(late.constData(), std::size_t(late.size())));
    ASSERT_TRUE(WaitFor([&] { return console.text.size() >= 4 + 2000; }));
    Pump(250);
    EXPECT_EQ(console.text, "one|" + early + late);
    EXPECT_EQ(serial::ReadPortSetting("Port"), "COM2");

    // The same port again, as "OK" with an unchanged choice does.
    c.ClosePortHandle();
    ASSERT_TRUE(c.OpenPort());
    c.StartReceiver();
    ASSERT_TRUE(com2.Write("|same"));
    EXPECT_TRUE(WaitFor([&] { return console.text.endsWith("|same"); }));
    EXPECT_EQ(ThreadCount(), threads);
}

TEST_F(PortConnectionTest, ChunksReachTheConsoleWhileAModalDialogRuns) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(c.OpenPort());
    c.StartReceiver();
    QDialog dialog;
    bool arrivedWhileShown = false;
    QTimer::singleShot(0, &dialog, [&] { com1.Write("during the dialog"); });
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &dialog, [&] {
        if (console.text == "during the dialog") {
            arrivedWhileShown = dialog.isVisible();
            dialog.accept();
        }
    });
    check.start(10);
    QTimer::singleShot(20000, &dialog, &QDialog::reject);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(arrivedWhileShown);
}

TEST_F(PortConnectionTest, ShutdownWhileStreamingEndsTheReceiverAndFreesThePort) {
    auto owned = std::make_unique<RecordingConsole>();
    auto c = std::make_unique<serial::PortConnection>(*owned);
    c->SetPortName("COM1");
    ASSERT_TRUE(c->OpenPort());
    c->StartReceiver();
    std::atomic<bool> stop{false};
    std::thread streamer([&] {
        device::LogStream stream(7);
        device::Stream(com1, stream, 0, stop);
    });
    ASSERT_TRUE(WaitFor([&] { return owned->text.size() > 2000; }));
    // The UI thread now serves no events: the receiver is held in its
    // hand-over when the program ends.
    QThread::msleep(50);
    c->Shutdown();
    EXPECT_FALSE(c->ReceiverRunning());
    const std::size_t chunks = owned->chunks.size();
    owned.reset();  // the console goes; nothing may touch it from now on
    Pump(300);

    // The port is free and the stream goes on to a new opener.
    RecordingConsole next;
    serial::PortConnection d(next);
    d.SetPortName("COM1");
    EXPECT_TRUE(d.OpenPort());
    d.StartReceiver();
    EXPECT_TRUE(WaitFor([&] { return next.text.size() > 100; }));
    EXPECT_GT(chunks, 0u);
    stop.store(true);
    com1.Vanish();
    streamer.join();
    c.reset();
}

TEST_F(PortConnectionTest, ThreadCreationFailureRaisesItsMessage) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(c.OpenPort());
    {
        platform::ThreadCreationFailure failing(EAGAIN);
        try {
            c.StartReceiver();
            ADD_FAILURE() << "no error";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Thread creation error: Resource temporarily unavailable"));
        }
        EXPECT_FALSE(c.ReceiverRunning());
    }
    c.StartReceiver();
    ASSERT_TRUE(com1.Write("works"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "works"; }));
}

}  // namespace
