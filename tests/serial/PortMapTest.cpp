#include <gtest/gtest.h>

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
        EXPECT_EQ(serial::DevicePathFor(c->name), c->device)
            << "name \"" << c->name.toStdString() << '"';
    }
}

TEST(DevicePathFor, WithoutAPortsFileTheFourNamesOpenTheSerialLines) {
    TempConfig config;
    const Case cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM2", "/dev/ttyS1"},
        {"COM3", "/dev/ttyS2"},
        {"COM4", "/dev/ttyS3"},
    };
    Check(std::begin(cases), std::end(cases));
}

TEST(DevicePathFor, PortsFileMapsTheNamesItLists) {
    TempConfig config;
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

TEST(DevicePathFor, AnyOtherTextNamesNoDevice) {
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

TEST(DevicePathFor, UnreadablePortsFileFallsBackToTheSerialLines) {
    TempConfig config;
    QDir().mkpath(config.Path("ports"));  // a folder where the file should be
    EXPECT_EQ(serial::DevicePathFor("COM2"), "/dev/ttyS1");
    QDir(config.Path("ports")).removeRecursively();
    config.Put("ports", QByteArray(200 * 1024, '\n') +
                            "COM2=/dev/ttyUSB5\n");  // too large to be a port list
    EXPECT_EQ(serial::DevicePathFor("COM2"), "/dev/ttyS1");
}

}  // namespace
