#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <functional>

#include "platform/system/SysRoots.h"
#include "platform/system/SysRootsTesting.h"
#include "serial/PortMap.h"
#include "tests/serial/SerialTestSupport.h"

namespace {

using testsupport::TempConfig;

struct Case {
    QByteArray name;
    QByteArray device;
};

void Check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
        EXPECT_EQ(serial::DeviceFor(c->name).path, c->device)
            << "name \"" << c->name.toStdString() << '"';
    }
}

// The program's own device folder, not the empty one every test sees.
struct RealDeviceFolder {
    const sysrootstesting::UsingRoots roots{platform::SysRoots{}};
};

TEST(DeviceFor, WithoutAPortsFileTheFourNamesOpenTheSerialLines) {
    TempConfig config;
    const RealDeviceFolder real;
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM2", "/dev/ttyS1"},
        {"COM3", "/dev/ttyS2"},
        {"COM4", "/dev/ttyS3"},
    };
    Check(std::begin(cases), std::end(cases));
}

TEST(DeviceFor, PortsFileMapsTheNamesItLists) {
    TempConfig config;
    const RealDeviceFolder real;
    config.Put("ports",
               "# adapters\r\n"
               "COM1=/dev/ttyUSB0\r\n"
               " COM3 = /dev/serial/by-id/usb-FTDI_FT232R-if00-port0 \n"
               "garbage line without an equals sign\n"
               "COM9=/dev/ttyUSB9\n"
               "com2=/dev/ttyUSB2\n"
               "COM4=\n"
               "COM3=/dev/ttyACM0\n");
    const Case cases[] = {
        {"COM1", "/dev/ttyUSB0"},
        {"COM2", "/dev/ttyS1"},    // "com2" is not "COM2"
        {"COM3", "/dev/ttyACM0"},  // the last entry for a name counts
        {"COM4", "/dev/ttyS3"},    // an empty entry lists nothing
    };
    Check(std::begin(cases), std::end(cases));
}

TEST(DeviceFor, AnyOtherTextNamesNoDevice) {
    TempConfig config;
    config.Put("ports", "COM9=/dev/ttyUSB9\ncom1=/dev/ttyUSB0\n");
    const Case cases[] = {
        {"", ""},
        {"com1", ""},
        {"Com1", ""},
        {"COM0", ""},
        {"COM5", ""},
        {"COM9", ""},  // listed, but not one of the four
        {"COM1 ", ""},
        {" COM1", ""},
        {QByteArray("COM1\0", 5), ""},
        {"COM10", ""},
        {"/dev/ttyS0", ""},
        {"../../dev/ttyS0", ""},
        {"\\\\.\\COM1", ""},
    };
    Check(std::begin(cases), std::end(cases));
}

// A `ports` file that cannot be used is ignored, without waiting, and the
// reason goes with the device for the status line's tooltip.
TEST(DeviceFor, UnusablePortsFileIsIgnoredAndSaysWhy) {
    TempConfig config;
    const RealDeviceFolder real;
    const QString file = config.Path("ports");
    const QByteArray native = QFile::encodeName(file);
    const struct {
        const char* what;
        std::function<void()> make;
        const char* why;
    } cases[] = {
        {"a folder", [&] { QDir().mkpath(file); }, "it is not a regular file"},
        // Opening a fifo for reading would wait for a writer for ever.
        {"a fifo", [&] { ASSERT_EQ(::mkfifo(native.constData(), 0600), 0); },
         "it is not a regular file"},
        {"a device", [&] { ASSERT_TRUE(QFile::link("/dev/zero", file)); },
         "it is not a regular file"},
        {"too large to be a port list",
         [&] { config.Put("ports", QByteArray(200 * 1024, '\n') + "COM2=/dev/ttyUSB5\n"); },
         "it is too large"},
    };
    for (const auto& c : cases) {
        QFile::remove(file);
        QDir(file).removeRecursively();
        c.make();
        const serial::PortDevice device = serial::DeviceFor("COM2");
        EXPECT_EQ(device.path, "/dev/ttyS1") << c.what;
        EXPECT_EQ(device.note, file + QStringLiteral(" was ignored: ") + QLatin1String(c.why))
            << c.what;
    }
    QFile::remove(file);
    EXPECT_EQ(serial::DeviceFor("COM2").note, QString()) << "no file: nothing to say";
}

}  // namespace
