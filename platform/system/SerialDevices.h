#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/system/SysRoots.h"

// The machine's serial devices, as sysfs and the device folder show them.
namespace platform {

// path with every symbolic link resolved; empty when it leads nowhere.
QByteArray RealPath(const QByteArray& path);

// Whether path names a node of a devpts folder (/dev/pts/5) itself, not
// through a symbolic link: a pseudo-terminal. Its number goes to the next
// terminal that is opened once it has gone, so what appears there later is
// another program's terminal, not the device that went.
bool NamesAPseudoTerminal(const QByteArray& path);

// Whether a device number is a port of the 8250 driver, the ttyS ports: major
// 4, minors from 64.
bool Is8250Port(unsigned major, unsigned minor);

// What sysfs says of the tty name (as in /sys/class/tty/NAME): -1 when it is
// not a port of the 8250 driver (a ttyS port on the driver's major 4, minors
// from 64), else the UART type the kernel found there: 0 (PORT_UNKNOWN) for a
// port with no UART behind it, a phantom. Ports of other drivers are not
// judged this way: cdc-acm, for one, reports type 0 for every device.
int SysfsUartType(const SysRoots& roots, const QByteArray& ttyName);

// Whether the device at path (after symbolic links) is an 8250 port with no
// UART behind it, as sysfs tells.
bool IsPhantomUart(const SysRoots& roots, const QByteArray& path);

// Whether the character device major:minor is a serial port: a tty of
// sysfs's tty subsystem (its /sys/dev/char/MAJ:MIN/subsystem), or the port end
// of a pseudo-terminal (majors 136 to 143, which sysfs does not list), never
// the opener's own terminal /dev/tty, /dev/console or /dev/ptmx (5:0, 5:1,
// 5:2).
bool IsSerialPortDevice(const SysRoots& roots, unsigned major, unsigned minor);

// Whether the kernel's console is on the tty at path: its sysfs `console`
// attribute is Y, or the kernel's list of consoles (roots.consoles) names it,
// by its name or its device number. The tty is known by the name of path and
// by that of its node after symbolic links.
bool IsKernelConsole(const SysRoots& roots, const QByteArray& path);

struct SerialDevice {
    QByteArray node;      // its node in the device folder: /dev/ttyUSB0
    QByteArray stable;    // its /dev/serial/by-id/... link where it has one, else node
    QByteArray real;      // node after symbolic links
    QString description;  // its USB product text ("FT232R USB UART"); empty where none
    int uartLine = -1;    // n for an 8250 port ttySn with a UART behind it, else -1
    // False while the node is younger than the settling time and has no
    // by-id link yet: udev adds that link a moment after the node.
    bool settled = true;
    bool kernelConsole = false;  // the kernel writes its messages here (IsKernelConsole)
};

// The ttys backed by a device (those with a `device` link in
// /sys/class/tty): UARTs, USB and ACM adapters, platform UARTs. Not ptys,
// virtual consoles or phantom UARTs. In no particular order.
std::vector<SerialDevice> FindSerialDevices(const SysRoots& roots, int settleMs);

}  // namespace platform
