// The main window as the serial link's console: chunks from a simulated device
// (a pseudo-terminal) go into `Memo1` while the user works; the receiver stops
// before the console goes.
#include <gtest/gtest.h>

#include <QPushButton>
#include <atomic>
#include <mutex>
#include <thread>

#include "app/console/Console.h"
#include "platform/Comm.h"
#include "tests/app/support/MainWindowFixture.h"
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
    ASSERT_TRUE(WaitFor([&] { return Form().Memo1()->Text().size() > 2000; }));
    QTest::mouseClick(Form().findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
    const qint64 afterClear = Form().Memo1()->Text().size();
    EXPECT_LT(afterClear, 200) << "the console was not emptied";
    ASSERT_TRUE(WaitFor([&] { return Form().Memo1()->Text().size() > afterClear + 2000; }));
    sender.Stop();

    // Everything sent arrives: the console ends as the stream ends, and holds
    // exactly what came after the clear, no more, no less.
    const QByteArray sent = sender.Sent();
    ASSERT_TRUE(WaitFor([&] { return sent.endsWith(Form().Memo1()->Text().right(40)); }));
    QTest::qWait(250);  // a read ends 100 ms after it began
    const QByteArray shown = Form().Memo1()->Text();
    EXPECT_TRUE(sent.endsWith(shown)) << "the console is not the stream's tail";
    EXPECT_LT(shown.size(), sent.size());
    EXPECT_FALSE(shown.startsWith("Linia 0 "));
}

TEST_F(Receiving, ChunksGoOnArrivingWhileAModalDialogIsOpen) {
    QByteArray during;
    driver_.Then([&](QWidget* modal) {
        device_.Write("w trakcie dialogu\r\n");
        WaitFor([&] { return Form().Memo1()->Text().endsWith("w trakcie dialogu\r\n"); });
        during = Form().Memo1()->Text();
        modal->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    });
    Form().findChild<QAction*>(QStringLiteral("Oprogramie1"))->trigger();
    EXPECT_EQ(during, QByteArray("w trakcie dialogu\r\n"));
}

TEST_F(Receiving, DestroyingTheWindowWhileStreamingStopsTheReceiverAndFreesThePort) {
    Sender sender(device_, std::chrono::microseconds(0));
    ASSERT_TRUE(WaitFor([&] { return Form().Memo1()->Text().size() > 100000; }));
    form_.reset();  // the receiver is in the middle of reads and hand-overs
    EXPECT_EQ(Form1, nullptr);
    // The stream goes on with nobody reading; the port is free for others.
    QTest::qWait(100);
    const platform::HANDLE again =
        platform::CreateFileA(QByteArray::fromStdString(device_.PortPath()),
                              platform::GENERIC_READ | platform::GENERIC_WRITE, 0);
    EXPECT_NE(again, platform::INVALID_HANDLE_VALUE) << "the port is still held";
    platform::CloseHandle(again);
    device_.Vanish();  // releases the sender, which waits on a full line
    sender.Stop();
}

}  // namespace
