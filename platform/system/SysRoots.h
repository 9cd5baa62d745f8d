#pragma once

#include <QByteArray>

// Where the system shows its devices and processes: sysfs, the device folder,
// the folder of the serial programs' lock files and procfs. The program uses
// the real ones; tests put a tree of their own in their place.
namespace platform {

struct SysRoots {
    QByteArray sys = "/sys";
    QByteArray dev = "/dev";
    QByteArray lock = "/run/lock";  // /var/lock is the same folder on Debian
    QByteArray proc = "/proc";
};

// The roots in use: the real ones unless a RootsOverride lives.
SysRoots Roots();

// Test seam: while an instance lives, Roots() gives roots. Instances nest;
// each gives back what was in use before it.
class RootsOverride {
public:
    explicit RootsOverride(const SysRoots& roots);
    ~RootsOverride();
    RootsOverride(const RootsOverride&) = delete;
    RootsOverride& operator=(const RootsOverride&) = delete;

private:
    SysRoots before_;
};

}  // namespace platform
