#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>

// Which device each port name opens. Only the exact names "COM1" to "COM4"
// name a device: the file `ports` in the settings folder maps each of them,
// one a line as COM1=/dev/ttyUSB0 (PortNames.h adds the lines for the
// machine's serial devices); a name it does not list opens /dev/ttyS0 to
// /dev/ttyS3. Any other name (empty, "com1", "COM7", a path) names no device.
namespace serial {

inline constexpr int kPortCount = 4;

// 1 to 4 for "COM1" to "COM4", compared byte by byte; 0 for any other text.
int PortNumber(QByteArrayView name);

// What a `ports` file says: the device of each of COM1 to COM4, empty where
// it lists none. Lines are NAME=DEVICE with blanks around either part
// ignored; lines starting with '#', lines without '=', names other than the
// four and empty devices are skipped; the last line for a name counts.
std::array<QByteArray, kPortCount> ParsePortsFile(QByteArrayView text);

// The `ports` file is read only when it is a regular file of at most this size.
inline constexpr qint64 kMaxPortsFileSize = 64 * 1024;

// The `ports` file in the settings folder.
QString PortsFilePath();

struct PortDevice {
    QByteArray path;      // empty: the name names no device
    bool listed = false;  // the `ports` file lists it; else path is the default
    QString note;         // why the settings were not used, a line each: the settings folder, or
                          // the `ports` file and the store, when they exist but were not
};

// The device a name opens that the `ports` file does not list: ttyS0 to ttyS3
// in the device folder (platform::Roots().dev).
QByteArray DefaultDevice(int number);

// The device the port name opens, read afresh from the `ports` file.
PortDevice DeviceFor(const QByteArray& portName);

}  // namespace serial
