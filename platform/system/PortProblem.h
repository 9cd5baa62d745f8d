#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/system/Comm.h"
#include "platform/system/PortUsers.h"

// Why a serial port could not be opened, told in one place: the connection
// asks once, after CreateFileA has failed (or instead of it, for a port it
// must not try), and gets the reason, the program that holds the port where
// another one does (as CreateFileA found it: nothing is looked for again),
// what to do about a port the user may not open, and the text for the user.
namespace platform {

enum class PortProblem {
    Gone,           // no device at the path, or it went away
    Denied,         // the user may not open it
    InUse,          // another program has it locked or open
    NoUart,         // a UART port with no UART behind it
    KernelConsole,  // the kernel's console is on this port
    NotSerialPort,  // not a serial port: a file, a fifo, /dev/tty, /dev/ptmx
    DeviceChanged,  // the path led to another device at the open than at the lock
    Other,          // anything else; the system's text says what
};

struct PortFailure {
    PortProblem problem = PortProblem::Other;
    int error = 0;                   // the system's error code, where it gave one
    std::optional<PortUser> holder;  // InUse: who, where it can be seen
    QString advice;                  // Denied: whose the node is and what the user can do
    bool lookCutShort = false;       // the look for other openers did not finish in time

    // For the user: "the kernel's console is on this port", "not a serial
    // port", the system's text ("Device or resource busy", with "in use by
    // minicom, pid 812" on a line of its own; "Permission denied", with what
    // to do about it), ...
    QString Text() const;
};

// Why CreateFileA(path, ..., &details) failed with error (GetLastError).
PortFailure WhyOpenFailed(const QByteArray& path, int error, const OpenDetails& details);

// For a node the user may not open: its group and how to join it ("no access
// to /dev/ttyUSB0 (group dialout): add yourself to the group with `sudo
// usermod -aG dialout $USER` and log in again"), or, where no group of the
// user's could open it, whose it is and its mode. Empty when there is no
// node.
QString NoAccessAdvice(const QByteArray& node);

// The port is not tried: the kernel's console is on it.
PortFailure KernelConsoleFailure();

}  // namespace platform
