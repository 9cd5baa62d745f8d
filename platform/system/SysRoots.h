#pragma once

#include <QByteArray>

// Where the system shows its devices and processes: sysfs, the device folder,
// the folder of the serial programs' lock files, procfs and the kernel's
// list of its consoles. The program uses
// the real ones; tests put a tree of their own in their place.
namespace platform {

struct SysRoots {
    QByteArray sys = "/sys";
    QByteArray dev = "/dev";
    QByteArray lock = "/run/lock";  // /var/lock is the same folder on Debian
    QByteArray proc = "/proc";
    QByteArray consoles = "/proc/consoles";  // the kernel's consoles, one a line
};

// The roots of a system tree under folder: folder/sys, folder/dev,
// folder/lock and the list of consoles folder/consoles (the processes stay
// the real ones).
SysRoots RootsUnder(const QByteArray& folder);

// The roots in use: the real ones, unless $KONSOLA_SYSTEM_ROOT names a tree
// of its own (or a test puts its own in place: SysRootsTesting.h).
//
// KONSOLA_SYSTEM_ROOT (read once, at the first call) is the seam by which
// process tests, the scripts and the demo run the program itself on
// simulated devices: its tree (RootsUnder) stands for sysfs, the device
// folder and the lock folder, so the program neither finds nor falls back to
// this machine's serial devices, nor writes lock files outside the tree. It
// only moves where this process looks; what it opens stays subject to the
// user's own permissions. Since the tree decides what the program names,
// locks and opens, it counts only when it is the user's own tree at an
// absolute path whose every folder is the user's or root's (none that others
// may write, unless sticky, as /tmp), and only in a program whose real and
// effective users are the same; else the real roots are used and stderr
// says why.
SysRoots Roots();

}  // namespace platform
