#pragma once

#include <QByteArray>

namespace serial {

// The device a port name opens. Only the exact names "COM1" to "COM4" name a
// device: the file `ports` in the settings folder maps each of them, one a
// line as COM1=/dev/ttyUSB0; a name it does not list opens /dev/ttyS0 to
// /dev/ttyS3. Any other name (empty, "com1", "COM7", a path) gives the empty
// text: it names no device.
QByteArray DevicePathFor(const QByteArray& portName);

}  // namespace serial
