#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The lock files of serial programs (the UUCP convention, as minicom and cu
// keep it): a program that uses a device holds <lock folder>/LCK..NAME, NAME
// being the device's path below /dev after symbolic links with '/' written
// as '_' (LCK..ttyUSB0, LCK..pts_3). The file holds the owner's pid as ten
// ASCII columns and a newline. A lock whose owner no longer runs, or that
// names no pid from 1 to the system's pid_max, is stale. An empty lock is
// one whose owner has made it and not yet written its pid: for its first
// second it is held (by an owner not known), after that it is stale.
namespace platform {

// The lock file of the device at path, in lockFolder; empty when the path
// leads nowhere.
QByteArray LockFileFor(const QByteArray& path, const QByteArray& lockFolder);

// A process that uses a device.
struct PortUser {
    qint64 pid = 0;   // 0: a lock file that cannot be read, or is being made
    QString program;  // its command name, where /proc shows it
};

// "in use by minicom, pid 1234" ("in use by pid 1234" without a name, "in
// use by another program" without a pid).
QString InUseText(const PortUser& user);

enum class LockOutcome {
    Taken,        // the file is ours now
    Held,         // a live process holds it (PortHolder says which)
    Unavailable,  // the folder cannot be written: no lock file is made
};

// Takes the lock file for this process. A stale lock is removed first. The
// file appears whole, with the pid already in it, or not at all.
LockOutcome TakePortLock(const QByteArray& lockFile);

// Removes the lock file when it names this process.
void ReleasePortLock(const QByteArray& lockFile);

// Who holds the device at path: the live owner of its lock file in the lock
// folder in use, else a process that has it open, as far as /proc shows
// (another user's processes only to root). This process is never named.
std::optional<PortUser> PortHolder(const QByteArray& path);

}  // namespace platform
