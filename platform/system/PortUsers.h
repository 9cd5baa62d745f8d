#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

// Who uses a serial device: the processes that have it open, as procfs shows
// them. A user other than root sees only their own processes there: the
// others' open files are passed over.
namespace platform {

// A process that uses a device.
struct PortUser {
    qint64 pid = 0;   // 0: a lock file that cannot be read, or is being made
    QString program;  // its command name, where procfs shows it
};

// "in use by minicom, pid 1234" ("in use by pid 1234" without a name, "in
// use by another program" without a pid).
QString InUseText(const PortUser& user);

// The command name of a process (procfs's comm); empty where it cannot be read.
QString ProgramOf(qint64 pid);

// The device a serial port's path leads to: its node after symbolic links,
// its device number and the file system the node is on (for a
// pseudo-terminal, which devpts instance: two instances can both have a
// /dev/pts/6).
struct DeviceNode {
    QByteArray real;
    dev_t number = 0;    // 0: not known; open files are then compared by path
    dev_t instance = 0;  // the node's st_dev
};

// What the look for other openers found.
struct OpenerLook {
    std::optional<PortUser> holder;  // another process that has the device open
    bool cutShort = false;           // the deadline came before every process was looked at
};

// Looks for a process other than this one that has the device open, under
// any of its names (a node made elsewhere, another mount of the device
// folder), until the deadline.
//
// The look reads each open file's link text first, which never touches the
// file system behind it, and asks only those that can name the device (a
// path in a /dev folder, the device's own path or name) for their device
// numbers, from what the kernel has cached: a file system that does not
// answer (a FUSE daemon that stopped, a server gone) cannot hold it. A
// pseudo-terminal is the same device only in the same devpts instance. A
// process that holds the pseudo-terminal's master too is the device's far
// end (a program that makes virtual ports, a simulator) and is passed over.
// Open files it may not see are passed over one by one; processes that share
// one table of open files are looked at once.
OpenerLook OtherOpener(const DeviceNode& device, std::chrono::steady_clock::time_point deadline);

// For the tooltip, when the look did not finish in time.
QString LookCutShortText();

}  // namespace platform
