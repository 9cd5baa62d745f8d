#pragma once
// A system of one's own in place of this machine's, for the test programs
// (through FakeSystem), the benchmarks and the program run by a process test.
// No GoogleTest here: the benchmarks use it too.
#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "platform/system/SysRoots.h"
#include "platform/system/SysRootsTesting.h"

namespace testsupport {

// Empty folders for sysfs's ttys, the device folder and the lock folder, in
// a temporary folder of their own (platform::RootsUnder), in use in this
// process (platform::Roots()) while it lives. A program run with
// KONSOLA_SYSTEM_ROOT=Root() uses them too.
class SystemTree {
public:
    SystemTree() : roots_(platform::RootsUnder(QFile::encodeName(dir_.path()))), override_(roots_) {
        made_ = dir_.isValid();
        for (const QByteArray& folder : {roots_.sys + "/class/tty", roots_.dev, roots_.lock}) {
            made_ = QDir().mkpath(QFile::decodeName(folder)) && made_;
        }
    }
    SystemTree(const SystemTree&) = delete;
    SystemTree& operator=(const SystemTree&) = delete;

    // Whether all of it could be made.
    bool Made() const { return made_; }
    const platform::SysRoots& Roots() const { return roots_; }
    QByteArray Root() const { return QFile::encodeName(dir_.path()); }

private:
    QTemporaryDir dir_;
    platform::SysRoots roots_;
    sysrootstesting::UsingRoots override_;
    bool made_ = false;
};

// The text of a `ports` file that maps every name: COM1, COM2, ... to the
// devices given, in order, and each name left over to a path in folder at
// which there is nothing. So no name falls back to this machine's
// /dev/ttyS0 ... /dev/ttyS3, one of which may be its console.
inline QByteArray PortsMappingEveryName(const QString& folder, const QByteArrayList& devices) {
    QByteArray text;
    for (int n = 1; n <= 4; ++n) {
        const QByteArray name = "COM" + QByteArray::number(n);
        const QByteArray device =
            n <= devices.size() ? devices[n - 1] : QFile::encodeName(folder) + "/no-" + name;
        text += name + '=' + device + '\n';
    }
    return text;
}

}  // namespace testsupport
