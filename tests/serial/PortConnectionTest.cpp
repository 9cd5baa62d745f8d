#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/Comm.h"
#include "platform/system/CommTesting.h"
#include "platform/system/Exception.h"
#include "platform/system/SysRoots.h"
#include "serial/PortConnection.h"
#include "serial/PortSetting.h"
#include "tests/serial/SerialTestSupport.h"
#include "tests/support/FakeSystem.h"
#include "tests/support/ProgramThreads.h"
#include "tests/support/ThreadCreation.h"
#include "tools/device/SimDevice.h"

namespace {

using namespace serialtest;
using platform::INVALID_HANDLE_VALUE;
using platform::NULL_HANDLE;
using testsupport::TempConfig;

using ReceiverAt = serial::PortConnection::ReceiverAt;
using testsupport::ProgramThreads;

// Two simulated devices, mapped to COM1 and COM2; COM3 maps to a device that
// does not exist.
class PortConnectionTest : public ::testing::Test {
protected:
    PortConnectionTest() {
        config.Put("ports", "COM1=" + QByteArray::fromStdString(com1.PortPath()) +
                                "\nCOM2=" + QByteArray::fromStdString(com2.PortPath()) +
                                "\nCOM3=/nonexistent/ttyUSB7\n");
    }

    // c reads COM1, and text has reached the console from it.
    void ReadCom1(serial::PortConnection& c, const QByteArray& text) {
        c.SetPortName("COM1");
        ASSERT_TRUE(Opened(c)) << console.reason.toStdString();
        c.StartReceiver();
        ASSERT_TRUE(com1.Write(text.constData(), std::size_t(text.size())));
        ASSERT_TRUE(WaitFor([&] { return console.text == text; }));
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
    EXPECT_TRUE(Opened(c));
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
        EXPECT_FALSE(Opened(c)) << k.status;
        EXPECT_EQ(console.status, QString::fromUtf8(k.status));
        EXPECT_TRUE(console.reason.contains(QString::fromUtf8(k.reasonHas)))
            << console.reason.toStdString();
        EXPECT_EQ(c.PortHandle(), INVALID_HANDLE_VALUE) << k.status;
    }
}

// A fifo in the place of the `ports` file would block a plain open for ever.
TEST_F(PortConnectionTest, PortsFileThatIsAFifoNeitherHangsOpenPortNorHidesWhy) {
    QFile::remove(config.Path("ports"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(config.Path("ports")).constData(), 0600), 0);
    serial::PortConnection c(console);
    c.SetPortName("COM2");
    Opened(c);  // the default, ttyS1, which is not there
    EXPECT_TRUE(console.reason.startsWith(QFile::decodeName(platform::Roots().dev + "/ttyS1")))
        << console.reason.toStdString();
    EXPECT_TRUE(console.reason.contains(config.Path("ports") +
                                        QStringLiteral(" was ignored: it is not a regular file")))
        << console.reason.toStdString();
    c.ClosePortHandle();
}

// A name the `ports` file does not list opens its default UART, ttyS0 to
// ttyS3. Where no UART stands behind it, the open fails, and is not waited
// for: such a port never turns into one.
TEST(PortWithoutUart, DefaultPortWithoutAUartFailsAndSaysWhy) {
    TempConfig config;
    testsupport::FakeSystem system;
    device::SimDevice uart;  // stands for the 8250's node
    testsupport::FakeSystem::Tty tty;
    tty.name = "ttyS0";
    tty.dev = "4:64";
    tty.uartType = 0;
    tty.target = uart.PortPath();
    const QString node = QFile::decodeName(system.Plug(tty));
    const struct {
        int uartType;
        const char* status;
        QString reason;
    } cases[] = {
        {0, "Błąd otwarcia portu COM1",
         node + QStringLiteral(": no serial hardware stands behind this device")},
        {4, "Port: COM1", node},  // a 16550A
    };
    for (const auto& k : cases) {
        const commtesting::GivenUartType type(QByteArray::fromStdString(uart.PortPath()),
                                              k.uartType);
        RecordingConsole console;
        serial::PortConnection c(console);
        c.SetPortName("COM1");
        EXPECT_EQ(Opened(c), k.uartType != 0);
        EXPECT_EQ(console.status, QString::fromUtf8(k.status));
        EXPECT_EQ(console.reason, k.reason);
        EXPECT_FALSE(c.Waiting()) << k.uartType;
        c.Shutdown();
    }
}

// The device is opened away from the UI thread: while an open is under way
// (the look for other programs may take its time) the UI thread serves
// events, and nothing is written yet. A close of the port handle meanwhile
// drops what that open opens, and the next open's outcome is the one shown.
TEST_F(PortConnectionTest, OpenRunsAwayFromTheUiThreadAndACloseMeanwhileDropsIt) {
    std::mutex m;
    std::condition_variable changed;
    bool go = false;
    int opens = 0;
    const commtesting::BeforeOpen::Scope holdBack(commtesting::beforeOpen, [&](const QByteArray&) {
        std::unique_lock lock(m);
        ++opens;
        changed.notify_all();
        changed.wait(lock, [&] { return go; });
    });
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    c.OpenPort();
    EXPECT_TRUE(c.Opening());
    bool served = false;
    QTimer::singleShot(0, [&] { served = true; });
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(m);
        return served && opens == 1;
    }));
    EXPECT_TRUE(console.statuses.empty());
    EXPECT_EQ(c.PortHandle(), NULL_HANDLE);

    c.ClosePortHandle();
    c.SetPortName("COM2");
    c.OpenPort();
    {
        std::lock_guard lock(m);
        go = true;
    }
    changed.notify_all();
    ASSERT_TRUE(WaitFor([&] { return !c.Opening(); }));
    EXPECT_EQ(console.statuses, std::vector<QString>{QStringLiteral("Port: COM2")});
    const platform::HANDLE first = platform::CreateFileA(QByteArray::fromStdString(com1.PortPath()),
                                                         platform::GENERIC_READ, 0);
    EXPECT_NE(first, INVALID_HANDLE_VALUE) << "the dropped open still holds COM1";
    platform::CloseHandle(first);
    c.StartReceiver();
    ASSERT_TRUE(com2.Write("drugi"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "drugi"; }));
}

TEST_F(PortConnectionTest, SecondOpenerInThisProcessIsRefused) {
    serial::PortConnection first(console);
    first.SetPortName("COM1");
    ASSERT_TRUE(Opened(first));

    RecordingConsole otherConsole;
    serial::PortConnection second(otherConsole);
    second.SetPortName("COM1");
    EXPECT_FALSE(Opened(second));
    EXPECT_EQ(otherConsole.status, QString::fromUtf8("Błąd otwarcia portu COM1"));
    EXPECT_TRUE(otherConsole.reason.contains("Device or resource busy"))
        << otherConsole.reason.toStdString();

    first.ClosePortHandle();
    EXPECT_TRUE(Opened(second));
    EXPECT_EQ(otherConsole.status, QStringLiteral("Port: COM1"));
}

TEST_F(PortConnectionTest, SecondOpenerInAnotherProcessIsRefused) {
    const QByteArray port = QByteArray::fromStdString(com2.PortPath());
    Spawned holder(KONSOLA_SERIAL_HELPER, {"hold-port", port});
    ASSERT_EQ(holder.ReadLine(), "held");

    serial::PortConnection c(console);
    c.SetPortName("COM2");
    EXPECT_FALSE(Opened(c));
    EXPECT_EQ(console.status, QString::fromUtf8("Błąd otwarcia portu COM2"));
    EXPECT_TRUE(console.reason.contains("Device or resource busy")) << console.reason.toStdString();

    holder.CloseInput();  // the other program lets go
    ASSERT_TRUE(holder.Ended());
    EXPECT_TRUE(Opened(c));
    EXPECT_EQ(console.status, QStringLiteral("Port: COM2"));

    // And this program's hold keeps the other process out.
    Spawned second(KONSOLA_SERIAL_HELPER, {"hold-port", port});
    EXPECT_EQ(second.ReadLine(), "refused: Device or resource busy");
    EXPECT_TRUE(second.Ended());
}

// Bytes already waiting when the port opens go over in few hand-overs, but cut
// exactly as reads of up to 50 bytes one after another cut them: whole
// chunks of 50 while 50 are there, the rest when its read's time-out ends.
TEST_F(PortConnectionTest, QueuedBytesAreCutAsReadsOfFiftyCutThem) {
    auto letters = [](int n) {
        QByteArray bytes;
        for (int i = 0; i < n; ++i) {
            bytes.append(char('A' + i % 26));
        }
        return bytes;
    };
    auto fifties = [](std::size_t count, std::vector<qsizetype> rest) {
        std::vector<qsizetype> sizes(count, 50);
        sizes.insert(sizes.end(), rest.begin(), rest.end());
        return sizes;
    };
    QByteArray zeroInSecond = letters(150);
    zeroInSecond[75] = '\0';
    QByteArray zeroSecond = letters(150);
    zeroSecond.replace(50, 50, QByteArray(50, '\0'));
    QByteArray zeroEnds = letters(107);
    zeroEnds[49] = '\0';
    zeroEnds[50] = '\0';
    struct Case {
        const char* name;
        QByteArray sent;
        std::vector<qsizetype> sizes;
    };
    const Case cases[] = {
        {"120 bytes", letters(120), {50, 50, 20}},
        {"10 x 50 + 7", letters(507), fifties(10, {7})},
        {"exactly 3 x 50", letters(150), {50, 50, 50}},
        {"more than one hand-over holds", letters(81 * 50 + 7), fifties(81, {7})},
        {"zero byte inside the second chunk", zeroInSecond, {50, 50, 50}},
        {"second chunk all zero bytes", zeroSecond, {50, 50, 50}},
        {"zero bytes either side of a boundary", zeroEnds, {50, 50, 7}},
    };
    for (const Case& k : cases) {
        RecordingConsole sink;
        ASSERT_TRUE(com1.Write(k.sent.constData(), std::size_t(k.sent.size()))) << k.name;
        serial::PortConnection c(sink);
        c.SetPortName("COM1");
        ASSERT_TRUE(Opened(c)) << k.name;
        // The line hands them to the port in its own time.
        ASSERT_TRUE(WaitFor([&] {
            platform::DWORD queued = 0;
            return platform::GetInQueue(c.PortHandle(), &queued) &&
                   queued == platform::DWORD(k.sent.size());
        })) << k.name;
        c.StartReceiver();
        const QByteArray& shown = k.sent;
        ASSERT_TRUE(WaitFor([&] { return sink.text.size() >= shown.size(); })) << k.name;
        ASSERT_TRUE(WaitForAnotherRead(c)) << k.name << ": nothing more comes";
        EXPECT_EQ(sink.Sizes(), k.sizes) << k.name;
        EXPECT_EQ(sink.text, shown) << k.name;
        // A short last chunk comes from a read of its own that waited for its
        // time-out after the chunks before it had been shown: it never holds
        // them back.
        const std::size_t n = sink.times.size();
        if (n >= 2 && k.sizes.back() < 50) {
            EXPECT_GE(sink.times[n - 1] - sink.times[n - 2], std::chrono::milliseconds(50))
                << k.name;
        }
    }
}

// Bytes go over as they come: no chunk waits for more bytes to fill it, nor
// for others to fill a batch. Each piece is sent only once all before it is
// shown, so a piece held back for more would never be.
TEST_F(PortConnectionTest, BytesAreNotHeldBackForMoreToCome) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(Opened(c));
    c.StartReceiver();
    QByteArray all;
    device::LogStream stream(3);
    while (all.size() < 400) {
        all += QByteArray::fromStdString(stream.NextLine());
    }
    // A byte, a few, one short of a chunk, a chunk, one more, chunks and a rest.
    const qsizetype pieces[] = {1, 10, 49, 50, 51, 120, 7};
    qsizetype at = 0;
    for (const qsizetype size : pieces) {
        ASSERT_TRUE(com1.Write(all.constData() + at, std::size_t(size)));
        at += size;
        ASSERT_TRUE(WaitFor([&] { return console.text.size() >= at; }))
            << "a piece of " << size << " waits for more";
    }
    EXPECT_EQ(console.text, all.left(at));
    for (const QByteArray& chunk : console.chunks) {
        EXPECT_LE(chunk.size(), 50);
    }
}

// A zero byte is a byte like any other: kept in its place, the chunk whole.
TEST_F(PortConnectionTest, ZeroBytesAreKeptLikeAnyOtherByte) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(Opened(c));
    c.StartReceiver();
    for (const QByteArray& sent :
         {QByteArray("abc\0def", 7), QByteArray("\0\0\0", 3), QByteArray("\0lead", 5),
          QByteArray("tail\0", 5), QByteArray("a\0\0b\0c", 6),
          QByteArray("\r\nline\rCR only\nLF only\x9c\xb9\xff")}) {
        const std::size_t before = console.chunks.size();
        const auto rounds = c.ReceiverWakeups();
        ASSERT_TRUE(com1.Write(sent.constData(), std::size_t(sent.size())));
        // The receiver went round for them and waits again: they have been
        // read and handed over.
        ASSERT_TRUE(WaitFor([&] {
            return c.ReceiverWakeups() > rounds && c.ReceiverState() == ReceiverAt::WaitingForBytes;
        }));
        ASSERT_EQ(console.chunks.size(), before + 1) << sent.toHex().toStdString();
        EXPECT_EQ(console.chunks.back(), sent) << sent.toHex().toStdString();
    }
}

// An idle line is read once more, then waited on without a deadline: the
// receiver does not go round again until a byte comes, and nothing is shown.
// The bytes that end a long idle come whole, in one chunk; a port change
// while the receiver waits ends the wait, and so does the shutdown.
TEST_F(PortConnectionTest, IdleLineIsWaitedOnWithoutReadingAgain) {
    auto c = std::make_unique<serial::PortConnection>(console);
    c->SetPortName("COM1");
    ASSERT_TRUE(Opened(*c));
    c->StartReceiver();
    ASSERT_TRUE(WaitUntilReceiverWaitsForBytes(*c));
    const auto rounds = c->ReceiverWakeups();

    // Reads of another line that end by the receiver's time-out, several of
    // them: a receiver still reading in rounds would have gone round.
    const platform::HANDLE other =
        platform::CreateFileA(QByteArray::fromStdString(com2.PortPath()),
                              platform::GENERIC_READ | platform::GENERIC_WRITE, 0);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    platform::COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = serial::PortConnection::kReadTimeoutMs;
    ASSERT_TRUE(platform::SetCommTimeouts(other, timeouts));
    for (int i = 0; i < 3; ++i) {
        char buf[serial::PortConnection::kChunk];
        platform::DWORD n = 1;
        ASSERT_TRUE(platform::ReadFile(other, buf, sizeof buf, &n));
        ASSERT_EQ(n, 0u);
        QCoreApplication::processEvents();
    }
    platform::CloseHandle(other);
    EXPECT_EQ(c->ReceiverWakeups(), rounds);
    EXPECT_EQ(c->ReceiverState(), ReceiverAt::WaitingForBytes);
    EXPECT_TRUE(console.chunks.empty());
    EXPECT_EQ(console.status, QStringLiteral("Port: COM1"));

    const QByteArray line("$GPGGA,123519,4807.038,N,01131.000,E*47\r\n");
    ASSERT_TRUE(com1.Write(line.constData(), std::size_t(line.size())));
    ASSERT_TRUE(WaitFor([&] { return console.text == line; }));
    EXPECT_EQ(console.chunks.size(), 1u);

    // Another port, chosen while the receiver waits on the first.
    ASSERT_TRUE(WaitUntilReceiverWaitsForBytes(*c));
    c->ClosePortHandle();
    c->SetPortName("COM2");
    ASSERT_TRUE(Opened(*c));
    ASSERT_TRUE(com2.Write("COM2"));
    ASSERT_TRUE(WaitFor([&] { return console.text == line + "COM2"; }));

    ASSERT_TRUE(WaitUntilReceiverWaitsForBytes(*c));
    c->Shutdown();  // returns once the receiver has ended
    EXPECT_FALSE(c->ReceiverRunning());
    c.reset();
    // Its port is free.
    const platform::HANDLE again =
        platform::CreateFileA(QByteArray::fromStdString(com2.PortPath()),
                              platform::GENERIC_READ | platform::GENERIC_WRITE, 0);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    platform::CloseHandle(again);
}

TEST_F(PortConnectionTest, VanishedDeviceDoesNotMakeTheReceiverSpin) {
    serial::PortConnection c(console);
    ASSERT_NO_FATAL_FAILURE(ReadCom1(c, "before"));

    // The line hangs up while the receiver waits for its next byte.
    ASSERT_TRUE(WaitUntilReceiverWaitsForBytes(c));
    com1.Vanish();
    // Its number is not waited for (below): the receiver waits for a port.
    ASSERT_TRUE(WaitUntilReceiverWaitsForAPort(c));
    EXPECT_EQ(console.text, "before");
    EXPECT_EQ(console.status, QString::fromUtf8("Błąd otwarcia portu COM1"));

    // Reopening onto a device that is there again brings data back.
    c.ClosePortHandle();
    c.SetPortName("COM2");
    ASSERT_TRUE(Opened(c));
    ASSERT_TRUE(com2.Write("after"));
    EXPECT_TRUE(WaitFor([&] { return console.text == "beforeafter"; }))
        << console.text.toStdString() << " status " << console.status.toStdString() << " wakeups "
        << c.ReceiverWakeups();
}

TEST_F(PortConnectionTest, ReceiverWaitsWithoutSpinningWhileNoPortIsOpen) {
    serial::PortConnection c(console);
    Opened(c);  // empty name: fails
    c.StartReceiver();
    EXPECT_TRUE(WaitUntilReceiverWaitsForAPort(c));

    c.SetPortName("COM1");
    ASSERT_TRUE(Opened(c)) << console.reason.toStdString();
    ASSERT_TRUE(com1.Write("now"));
    ASSERT_TRUE(WaitFor([&] { return console.text == "now"; }));

    c.ClosePortHandle();  // closed, not reopened: the read in progress ends, and it waits
    EXPECT_TRUE(WaitUntilReceiverWaitsForAPort(c));
    ASSERT_TRUE(com1.Write("unread"));
    // What came meanwhile stayed in the port: nothing read it.
    ASSERT_TRUE(Opened(c));
    EXPECT_TRUE(WaitFor([&] { return console.text == "nowunread"; })) << console.text.toStdString();
}

// A pseudo-terminal named by its own node (/dev/pts/N) is neither opened again
// nor waited for once it has gone: its number goes to the next terminal that
// is opened, and reading that one would take another program's input.
TEST_F(PortConnectionTest, PseudoTerminalThatWentIsNotTriedAgainAsItsNumberGoesToOthers) {
    const QString failed = QString::fromUtf8("Błąd otwarcia portu COM1");
    serial::PortConnection c(console);
    ASSERT_NO_FATAL_FAILURE(ReadCom1(c, "before"));
    const auto attempts = c.OpenAttempts();

    com1.Vanish();
    ASSERT_TRUE(WaitFor([&] { return console.status == failed; }));
    EXPECT_TRUE(console.reason.contains(QStringLiteral("pseudo-terminal has gone")))
        << console.reason.toStdString();
    EXPECT_EQ(c.OpenAttempts(), attempts) << "the number was tried again";
    EXPECT_FALSE(c.Waiting()) << "nothing will try it later";
    EXPECT_TRUE(WaitUntilReceiverWaitsForAPort(c));
}

// A pseudo-terminal's node that is not there is not waited for either.
TEST_F(PortConnectionTest, AbsentPseudoTerminalIsNotWaitedFor) {
    config.Put("ports", "COM1=/dev/pts/999999\n");
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    EXPECT_FALSE(Opened(c));
    EXPECT_TRUE(console.reason.contains(QStringLiteral("pseudo-terminal has gone")))
        << console.reason.toStdString();
    EXPECT_FALSE(c.Waiting());
}

// The settings dialog's "OK": store the choice, close the port handle, take
// the new name, open the port, have a receiver read it.
TEST_F(PortConnectionTest, ReopenGoesOnWithTheNewPortAndLosesNoByteOfIt) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(Opened(c));
    c.StartReceiver();
    ASSERT_TRUE(com1.Write("one|"));
    ASSERT_TRUE(WaitFor([&] { return console.text == "one|"; }));
    const int threads = ProgramThreads();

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
    ASSERT_TRUE(Opened(c));
    c.StartReceiver();
    EXPECT_EQ(console.status, QStringLiteral("Port: COM2"));
    EXPECT_EQ(ProgramThreads(), threads);  // still the one receiver
    ASSERT_TRUE(com1.Write("old port, closed"));
    ASSERT_TRUE(com2.Write(late.constData(), std::size_t(late.size())));
    ASSERT_TRUE(WaitFor([&] { return console.text.size() >= 4 + 2000; }));
    ASSERT_TRUE(WaitForAnotherRead(c));  // nothing more comes
    EXPECT_EQ(console.text, "one|" + early + late);
    EXPECT_EQ(serial::ReadPortSetting("Port"), "COM2");

    // The same port again, as "OK" with an unchanged choice does.
    c.ClosePortHandle();
    ASSERT_TRUE(Opened(c));
    c.StartReceiver();
    ASSERT_TRUE(com2.Write("|same"));
    EXPECT_TRUE(WaitFor([&] { return console.text.endsWith("|same"); }));
    EXPECT_EQ(ProgramThreads(), threads);
}

// The settings dialog's "OK" while the old port streams as fast as it can:
// the receiver is taking batches from it when the handle is closed.
TEST_F(PortConnectionTest, ReopenInTheMiddleOfAStreamLosesNothingOfTheNewPort) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(Opened(c));
    c.StartReceiver();
    std::atomic<bool> stop{false};
    const std::string digits = "0123456789";
    std::thread streamer([&] {
        while (!stop.load() && com1.Write(digits)) {
        }
    });
    ASSERT_TRUE(WaitFor([&] { return console.text.size() > 20000; }));

    QByteArray early;  // queued on the new port before it is opened
    QByteArray late;   // sent after
    for (int i = 0; i < 2000; ++i) {
        early.append(char('a' + i % 26));
        late.append(char('A' + i % 26));
    }
    ASSERT_TRUE(com2.Write(early.constData(), std::size_t(early.size())));
    c.ClosePortHandle();
    c.SetPortName("COM2");
    ASSERT_TRUE(Opened(c));
    c.StartReceiver();
    ASSERT_TRUE(com2.Write(late.constData(), std::size_t(late.size())));
    const bool arrived = WaitFor([&] { return console.text.endsWith(late); });
    stop.store(true);
    com1.Vanish();
    streamer.join();
    ASSERT_TRUE(arrived);

    // The old port's digits, exactly as they were sent, then all of the new port's.
    const qsizetype split = console.text.indexOf('a');
    ASSERT_GT(split, 0);
    const QByteArray old = console.text.left(split);
    for (qsizetype i = 0; i < old.size(); ++i) {
        ASSERT_EQ(old[i], digits[std::size_t(i % 10)]) << "at " << i;
    }
    EXPECT_EQ(console.text.mid(split), early + late);
}

TEST_F(PortConnectionTest, ChunksReachTheConsoleWhileAModalDialogRuns) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(Opened(c));
    c.StartReceiver();
    // A nested event loop, as a modal dialog runs one.
    QEventLoop modal;
    bool arrivedWhileRunning = false;
    QTimer::singleShot(0, &modal, [&] { com1.Write("during the dialog"); });
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &modal, [&] {
        if (console.text == "during the dialog") {
            arrivedWhileRunning = modal.isRunning();
            modal.exit(0);
        }
    });
    check.start(10);
    QTimer::singleShot(20000, &modal, [&] { modal.exit(1); });
    EXPECT_EQ(modal.exec(), 0);
    EXPECT_TRUE(arrivedWhileRunning);
}

TEST_F(PortConnectionTest, ShutdownWhileStreamingEndsTheReceiverAndFreesThePort) {
    auto owned = std::make_unique<RecordingConsole>();
    auto c = std::make_unique<serial::PortConnection>(*owned);
    c->SetPortName("COM1");
    ASSERT_TRUE(Opened(*c));
    c->StartReceiver();
    std::atomic<bool> stop{false};
    std::thread streamer([&] {
        device::LogStream stream(7);
        device::Stream(com1, stream, 0, stop);
    });
    ASSERT_TRUE(WaitFor([&] { return owned->text.size() > 2000; }));
    // The UI thread now serves no events: the receiver is held in its
    // hand-over when the program ends.
    ASSERT_TRUE(WaitWithoutServing([&] { return c->ReceiverState() == ReceiverAt::HandingOver; }));
    c->Shutdown();
    EXPECT_FALSE(c->ReceiverRunning());
    // The hand-over it was held in is not served any more.
    const std::size_t chunks = owned->chunks.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(owned->chunks.size(), chunks);
    owned.reset();  // the console goes; nothing may touch it from now on
    QCoreApplication::processEvents();

    // The port is free and the stream goes on to a new opener.
    RecordingConsole next;
    serial::PortConnection d(next);
    d.SetPortName("COM1");
    EXPECT_TRUE(Opened(d));
    d.StartReceiver();
    EXPECT_TRUE(WaitFor([&] { return next.text.size() > 100; }));
    stop.store(true);
    com1.Vanish();
    streamer.join();
    c.reset();
}

TEST_F(PortConnectionTest, ThreadCreationFailureRaisesItsMessage) {
    serial::PortConnection c(console);
    c.SetPortName("COM1");
    ASSERT_TRUE(Opened(c));
    {
        testsupport::ThreadCreationFailure failing(EAGAIN);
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
