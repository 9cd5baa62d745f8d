// A read that fails because the device has gone is a lost device, whatever
// the driver says: a hang-up's read of 0, EIO, or the ENXIO and ENODEV of USB
// adapters (which a pseudo-terminal never gives; the read seam does). The
// receiver hands the loss to the UI thread, which closes the port and opens
// it again. Any other read error is not a loss: the same port is read again.
// The seam stands in for the reads alone, so each case's bytes are what wake
// the receiver on its idle line; they stay in the device for the reads after.
#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <cerrno>

#include "platform/system/Comm.h"
#include "platform/system/CommTesting.h"
#include "serial/PortConnection.h"
#include "tests/serial/SerialTestSupport.h"
#include "tools/device/SimDevice.h"

namespace {

using namespace serialtest;
using platform::HANDLE;

TEST(ReadLoss, ReadFailuresThatMeanTheDeviceHasGoneOpenThePortAgain) {
    struct Case {
        const char* what;
        ssize_t result;
        int error;
        bool lost;
    };
    const Case cases[] = {
        {"hang-up", 0, 0, true},      {"EIO", -1, EIO, true},        {"ENXIO", -1, ENXIO, true},
        {"ENODEV", -1, ENODEV, true}, {"EINVAL", -1, EINVAL, false},
    };
    // COM1 is a link to the device, as a by-id link is: a pseudo-terminal
    // named by its own node would not be opened again after a loss.
    testsupport::TempConfig config;
    device::SimDevice dev;
    const QString link = config.Root() + "/ttyUSB0";
    dev.LinkAt(QFile::encodeName(link).toStdString());
    config.Put("ports", "COM1=" + QFile::encodeName(link) + "\n");
    RecordingConsole console;
    serial::PortConnection connection(console);
    connection.SetPortName("COM1");
    ASSERT_TRUE(Opened(connection)) << console.reason.toStdString();
    connection.StartReceiver();

    QByteArray sent;
    for (const Case& c : cases) {
        const HANDLE before = connection.PortHandle();
        const std::size_t statuses = console.statuses.size();
        std::atomic<int> attempts{0};
        const QByteArray line = QByteArray(c.what) + "\r\n";
        {
            const commtesting::ReadsOf failing(before, [&](int, void*, std::size_t) {
                attempts.fetch_add(1);
                errno = c.error;
                return c.result;
            });
            ASSERT_TRUE(dev.Write(line.constData(), std::size_t(line.size())));
            sent += line;
            if (c.lost) {
                ASSERT_TRUE(WaitFor([&] { return connection.PortHandle() != before; })) << c.what;
                EXPECT_EQ(console.statuses.size(), statuses + 1) << c.what;
            } else {
                // Read again and again, and nothing else happens.
                ASSERT_TRUE(WaitFor([&] { return attempts.load() >= 3; })) << c.what;
                EXPECT_EQ(connection.PortHandle(), before) << c.what;
                EXPECT_EQ(console.statuses.size(), statuses) << c.what;
            }
        }
        EXPECT_EQ(console.status, QStringLiteral("Port: COM1")) << c.what;
        // The port is read as before, from the bytes that woke it.
        EXPECT_TRUE(WaitFor([&] { return console.text == sent; }))
            << c.what << ": " << console.text.toStdString();
    }
    connection.Shutdown();
}

}  // namespace
