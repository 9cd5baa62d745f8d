// The main window as the serial link's console: chunks from a simulated device
// (a pseudo-terminal) go into `Memo1` while the user works; the receiver stops
// before the console goes.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>

#include "console/view/Console.h"
#include "platform/gui/Application.h"
#include "platform/system/Comm.h"
#include "platform/system/Exception.h"
#include "serial/PortConnection.h"
#include "tests/app/support/MainWindowFixture.h"
#include "tests/serial/SerialTestSupport.h"
#include "tests/support/ErrorBoxSpy.h"
#include "tests/support/WholeText.h"
#include "tools/device/SimDevice.h"

namespace {

using apptest::WaitFor;

// Writes numbered lines to the device from a thread of its own until told to
// stop, and keeps what it sent.
class Sender {
public:
    Sender(device::SimDevice& device, std::chrono::microseconds pause)
        : thread_([this, &device, pause] {
              for (int i = 0; !stop_.load(); ++i) {
                  const std::string line = "Linia " + std::to_string(i) + " pomiar 23,5\r\n";
                  if (!device.Write(line)) {
                      break;
                  }
                  {
                      std::lock_guard lock(m_);
                      sent_ += line;
                  }
                  std::this_thread::sleep_for(pause);
              }
          }) {}
    ~Sender() { Stop(); }
    void Stop() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    QByteArray Sent() const {
        std::lock_guard lock(m_);
        return QByteArray::fromStdString(sent_);
    }

private:
    mutable std::mutex m_;
    std::string sent_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Receiving : public apptest::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        MapPorts("COM1=" + QByteArray::fromStdString(device_.PortPath()) + "\n");
        Store("\"Port\"=\"COM1\"");
        CloseAbout();
        Build();
        Form().show();
        ASSERT_EQ(Form().StatusText(), QStringLiteral("Port: COM1"));
    }

    device::SimDevice device_;
};

TEST_F(Receiving, ClearWhileDataArrivesLaterChunksStartTheNewText) {
    Sender sender(device_, std::chrono::milliseconds(2));
    ASSERT_TRUE(WaitFor([&] { return testsupport::WholeText(*Form().Memo1()).size() > 2000; }));
    QTest::mouseClick(Form().findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    const qint64 afterClear = testsupport::WholeText(*Form().Memo1()).size();
    EXPECT_LT(afterClear, 200) << "the console was not emptied";
    ASSERT_TRUE(WaitFor(
        [&] { return testsupport::WholeText(*Form().Memo1()).size() > afterClear + 2000; }));
    sender.Stop();

    // Everything sent arrives: the console ends as the stream ends, and holds
    // exactly what came after the clear, no more, no less. A last line after
    // the stream: once it is in, all that came before it is.
    const QByteArray last = "koniec\r\n";
    ASSERT_TRUE(device_.Write(last.toStdString()));
    ASSERT_TRUE(WaitFor([&] { return testsupport::WholeText(*Form().Memo1()).endsWith(last); }));
    const QByteArray sent = sender.Sent() + last;
    const QByteArray shown = testsupport::WholeText(*Form().Memo1());
    EXPECT_TRUE(sent.endsWith(shown)) << "the console is not the stream's tail";
    EXPECT_LT(shown.size(), sent.size());
    EXPECT_FALSE(shown.startsWith("Linia 0 "));
}

TEST_F(Receiving, ChunksGoOnArrivingWhileAModalDialogIsOpen) {
    QByteArray during;
    driver_.Then([&](QWidget* modal) {
        device_.Write("w trakcie dialogu\r\n");
        WaitFor([&] {
            return testsupport::WholeText(*Form().Memo1()).endsWith("w trakcie dialogu\r\n");
        });
        during = testsupport::WholeText(*Form().Memo1());
        modal->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    });
    Form().findChild<QAction*>(QStringLiteral("Oprogramie1"))->trigger();
    EXPECT_EQ(during, QByteArray("w trakcie dialogu\r\n"));
}

TEST_F(Receiving, DestroyingTheWindowWhileStreamingStopsTheReceiverAndFreesThePort) {
    Sender sender(device_, std::chrono::microseconds(0));
    ASSERT_TRUE(WaitFor([&] { return testsupport::WholeText(*Form().Memo1()).size() > 100000; }));
    form_.reset();  // the receiver is in the middle of reads and hand-overs
    EXPECT_EQ(Form1, nullptr);
    // The stream goes on with nobody reading; the port is free for others
    // as soon as the window has gone.
    const platform::HANDLE again =
        platform::CreateFileA(QByteArray::fromStdString(device_.PortPath()),
                              platform::GENERIC_READ | platform::GENERIC_WRITE, 0);
    EXPECT_NE(again, platform::INVALID_HANDLE_VALUE) << "the port is still held";
    platform::CloseHandle(again);
    device_.Vanish();  // releases the sender, which waits on a full line
    sender.Stop();
}

// Every byte value, in random order, reaches the console and the saved file
// in its place, while the user clicks, selects and selects everything: the
// reader's place never takes a byte from the stream nor moves one in it.
TEST_F(Receiving, EveryByteValueArrivesInOrderAndIsSavedWhileTheUserReads) {
    std::mt19937 rng(256);
    std::string sent;
    for (int round = 0; round < 512; ++round) {
        std::string values(256, '\0');
        for (int b = 0; b < 256; ++b) {
            values[std::size_t(b)] = char(b);
        }
        std::shuffle(values.begin(), values.end(), rng);
        sent += values;
    }
    Console& console = *Form().Memo1();
    QWidget* vp = console.viewport();
    const qint64 total = qint64(sent.size());
    std::atomic<bool> written{true};
    std::thread writer([&] {
        std::mt19937 pieces(7);
        for (std::size_t at = 0; at < sent.size();) {
            const std::size_t n = std::min<std::size_t>(1 + pieces() % 3000, sent.size() - at);
            if (!device_.Write(std::string_view(sent).substr(at, n))) {
                written.store(false);
                return;
            }
            at += n;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int action = 0;
    for (; console.Model().Size() < total && action < 20000; ++action) {
        switch (action % 3) {
            case 0:
                QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(40, 30));
                break;
            case 1:
                console.Select(console.Model().Size() / 3, console.Model().Size() / 2);
                break;
            default:
                QTest::keyClick(&console, Qt::Key_A, Qt::ControlModifier);
                break;
        }
        QTest::qWait(2);
    }
    writer.join();
    ASSERT_TRUE(written.load());
    EXPECT_GT(action, 10) << "the user did little while the bytes came";
    ASSERT_TRUE(WaitFor([&] { return console.Model().Size() >= total; }, 20000));
    EXPECT_EQ(testsupport::WholeText(console), QByteArray::fromStdString(sent));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("wszystkie.bin"));
    Form().SaveConsoleAs(name);
    ASSERT_TRUE(WaitFor([&] { return !Form().Saving(); }, 20000));
    EXPECT_EQ(apptest::ReadFile(name), QByteArray::fromStdString(sent));
}

// A chunk whose insertion raises is lost alone: the error goes to the catch
// point, and the chunks read with it still reach the console, in order.
TEST(ReceiveCatchPoint, ChunkThatFailsToInsertLosesNothingElseOfItsBatch) {
    device::SimDevice com1;
    testsupport::TempConfig config;
    config.Put("ports", "COM1=" + QByteArray::fromStdString(com1.PortPath()) + "\n");
    class FailingConsole : public serialtest::RecordingConsole {
    public:
        void ReplaceSel(const char* bytes, std::size_t n) override {
            if (QByteArray(bytes, qsizetype(n)).contains('!')) {
                throw platform::Exception(QStringLiteral("console refuses"));
            }
            serialtest::RecordingConsole::ReplaceSel(bytes, n);
        }
    } sink;
    testsupport::ErrorBoxSpy boxes;
    const QByteArray sent = QByteArray(50, 'a') + QByteArray(50, '!') + QByteArray(50, 'b') +
                            QByteArray(50, '!') + QByteArray(50, 'c');
    serial::PortConnection c(sink);
    c.SetPortName("COM1");
    ASSERT_TRUE(serialtest::Opened(c));
    // All of it waits in the port's input queue before the receiver starts,
    // so that its first read takes it as one batch.
    ASSERT_TRUE(com1.Write(sent.constData(), std::size_t(sent.size())));
    ASSERT_TRUE(WaitFor([&] {
        platform::DWORD queued = 0;
        return platform::GetInQueue(c.PortHandle(), &queued) &&
               queued == platform::DWORD(sent.size());
    }));
    c.StartReceiver();
    const QByteArray expected = QByteArray(50, 'a') + QByteArray(50, 'b') + QByteArray(50, 'c');
    EXPECT_TRUE(WaitFor([&] { return sink.text.size() >= expected.size(); }));
    // A chunk sent after the batch: anything more of the batch would come
    // before it.
    const QByteArray after(50, 'd');
    ASSERT_TRUE(com1.Write(after.constData(), std::size_t(after.size())));
    EXPECT_TRUE(WaitFor([&] { return sink.text.endsWith(after); }));
    EXPECT_EQ(sink.text.toStdString(), (expected + after).toStdString());
    EXPECT_EQ(boxes.shown, QStringList({"console refuses.", "console refuses."}));
}

}  // namespace
