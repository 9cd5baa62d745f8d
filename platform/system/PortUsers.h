#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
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

// The device a serial port's path leads to: its node after symbolic links
// and its device number.
struct DeviceNode {
    QByteArray real;
    dev_t number = 0;
};

// A process other than this one that has the device open, under any of its
// names (an open file that shows another path counts when it is the same
// device number); nothing when there is none this process may see.
std::optional<PortUser> OtherOpener(const DeviceNode& device);

}  // namespace platform
