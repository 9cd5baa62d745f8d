#pragma once

#include <QByteArray>

// Inside the serial devices (Comm.h): whether a UART stands behind a port.
namespace platform::comm {

// The UART type (TIOCGSERIAL) of a port of the 8250 driver, 0 being
// PORT_UNKNOWN: no UART. -1 for anything else (other drivers are not asked:
// not all of them fill the type in). fd is the open device, or -1 when it
// could not be opened; sysfs answers then. A test's type
// (commtesting::uartType, CommTesting.h) answers first.
int UartType(const QByteArray& path, int fd);

}  // namespace platform::comm
