#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/system/PortUsers.h"

// The lock files of serial programs (the UUCP convention, as minicom and cu
// keep it): a program that uses a device holds <lock folder>/LCK..NAME, NAME
// being the device's path below /dev after symbolic links with '/' written
// as '_' (LCK..ttyUSB0, LCK..pts_3). The file holds the owner's pid as ten
// ASCII columns and a newline. A lock whose owner no longer runs, or that
// names no pid from 1 to the system's pid_max, is stale. An empty lock is
// one whose owner has made it and not yet written its pid: for its first
// second (fillGraceMs) it is held (by an owner not known), after that it is
// stale.
namespace platform {

// How long an empty lock counts as being made: a program that makes its
// lock with O_EXCL writes its pid a moment later.
inline constexpr qint64 kLockFillGraceMs = 1000;

// The lock file of the device at path, in lockFolder; empty when the path
// leads nowhere.
QByteArray LockFileFor(const QByteArray& path, const QByteArray& lockFolder);

// The lock file of the device whose node, after symbolic links, is real.
QByteArray LockFileNamed(const QByteArray& real, const QByteArray& lockFolder);

enum class LockOutcome {
    Taken,        // the file is ours now
    Held,         // a live process holds it (LockOwner says which)
    Unavailable,  // the folder cannot be written: no lock file is made
};

// Takes the lock file for this process. A stale lock is removed first. The
// file appears whole, with the pid already in it, or not at all.
LockOutcome TakePortLock(const QByteArray& lockFile, qint64 fillGraceMs = kLockFillGraceMs);

// Removes the lock file when it names this process.
void ReleasePortLock(const QByteArray& lockFile);

// Who holds the lock file, when a process other than this one does: its live
// owner, or an owner not known (pid 0) while the lock is being made or cannot
// be read. Nothing for a free or stale lock.
std::optional<PortUser> LockOwner(const QByteArray& lockFile,
                                  qint64 fillGraceMs = kLockFillGraceMs);

}  // namespace platform
