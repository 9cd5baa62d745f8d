/*
 * Tells serial ports from other ttys by joining what sysfs, device numbers and symbolic links say.
 * FindSerialDevices walks the tty class folder, drops entries without a device, a UART or a node,
 * and completes the rest with a stable link, a description and the console check. The other
 * functions answer single questions about one path or device number, and several of them serve
 * that walk too. No state is kept between calls, so each answer reflects the system at that
 * moment. An attribute that cannot be read comes back as empty text and counts as no evidence.
 */
#include "platform/system/SerialDevices.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QList>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/system/Comm.h"
#include "platform/system/Paths.h"
#include "platform/system/SmallFile.h"

namespace platform {

namespace {

// A USB device's product text sits a few folders above its tty's device.
constexpr int kMaxLevelsToProduct = 6;

// A sysfs attribute's text, without its trailing newline; empty when there
// is none.
QByteArray ReadAttribute(const QByteArray& path) {
    return ReadFirstBytes(path).trimmed();
}

// Uses lstat, so a symbolic link counts even when its target is gone.
bool Exists(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

// A folder that cannot be opened gives an empty list. Sorting replaces the arbitrary order of
// readdir, so the choice among several links to one device stays the same from call to call.
std::vector<QByteArray> Entries(const QByteArray& folder) {
    std::vector<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The product text of the USB device the tty belongs to; top is sysfs's
// real path, where the search ends.
QString Description(const QByteArray& top, const QByteArray& ttyFolder) {
    // The climb needs the resolved path, as the parents of the class folder are not those of the
    // device. For a USB adapter whose device is .../1-2/1-2:1.0/ttyUSB0, the product text is found
    // two levels up, in 1-2.
    QByteArray at = RealPath(ttyFolder + "/device");
    for (int level = 0; level < kMaxLevelsToProduct && !at.isEmpty() && at != top && at != "/";
         ++level) {
        const QByteArray product = ReadAttribute(at + "/product");
        if (!product.isEmpty()) {
            return QString::fromUtf8(product);
        }
        at = FolderOf(at);
    }
    return {};
}

}  // namespace

QByteArray RealPath(const QByteArray& path) {
    if (path.isEmpty()) {
        return {};
    }
    // realpath allocates its result with malloc, hence free as the deleter.
    const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.constData(), nullptr),
                                                        &::free);
    return real != nullptr ? QByteArray(real.get()) : QByteArray();
}

bool NamesAPseudoTerminal(const QByteArray& path) {
    struct stat st {};
    // Only a link that is really seen is refused here; when lstat fails because the node has gone,
    // the test of the folder below still decides.
    if (path.isEmpty() || (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))) {
        return false;
    }
    // The folder decides: the node itself may have gone already.
    constexpr decltype(statfs::f_type) kDevptsMagic = 0x1cd1;
    struct statfs fs {};
    return ::statfs(FolderOf(path).constData(), &fs) == 0 && fs.f_type == kDevptsMagic;
}

// 4:64 is ttyS0 and 4:65 is ttyS1; the lower minors of major 4 belong to the virtual consoles.
bool Is8250Port(unsigned major, unsigned minor) {
    return major == 4 && minor >= 64;
}

int SysfsUartType(const SysRoots& roots, const QByteArray& ttyName) {
    // Only digits may follow the prefix: "ttyS1" leaves "1" and goes on, while "ttySAC0" leaves
    // "AC0" and is turned away, as is a bare "ttyS".
    const QByteArray line = ttyName.startsWith("ttyS") ? ttyName.mid(4) : QByteArray();
    if (line.isEmpty() ||
        !std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    const QByteArray folder = roots.sys + "/class/tty/" + ttyName;
    // The name alone does not prove the driver, so the device number must agree. A missing
    // attribute splits into a single empty piece and fails the size test.
    const QList<QByteArray> dev = ReadAttribute(folder + "/dev").split(':');
    if (dev.size() != 2 || !Is8250Port(dev[0].toUInt(), dev[1].toUInt())) {
        return -1;
    }
    bool ok = false;
    const int type = ReadAttribute(folder + "/type").toInt(&ok);
    // A type that is missing or not a number must not become 0, or a port would be taken for a
    // phantom and left out of the list.
    return ok ? type : -1;
}

bool IsPhantomUart(const SysRoots& roots, const QByteArray& path) {
    // sysfs knows the tty by its kernel name, so a link is resolved before the name is looked up.
    // A path that leads nowhere is not called a phantom.
    const QByteArray real = RealPath(path);
    return !real.isEmpty() && SysfsUartType(roots, BaseName(real)) == 0;
}

bool IsSerialPortDevice(const SysRoots& roots, unsigned major, unsigned minor) {
    // Must come before the sysfs lookup, because these three belong to the tty subsystem as well
    // and would pass it.
    if (major == 5 && minor <= 2) {
        return false;  // /dev/tty, /dev/console, /dev/ptmx
    }
    if (major >= 136 && major <= 143) {
        return true;  // a pseudo-terminal's port end
    }
    // For 188:0 the link /sys/dev/char/188:0/subsystem resolves to a folder named tty. A number
    // sysfs does not list resolves to nothing and gives false.
    const QByteArray entry = roots.sys + "/dev/char/" + QByteArray::number(major) + ':' +
                             QByteArray::number(minor) + "/subsystem";
    return BaseName(RealPath(entry)) == "tty";
}

bool IsKernelConsole(const SysRoots& roots, const QByteArray& path) {
    if (path.isEmpty()) {
        return false;
    }
    // Both names are tried because path may be a link whose own name neither sysfs nor the console
    // list knows.
    QList<QByteArray> names{BaseName(path)};
    const QByteArray real = RealPath(path);
    if (!real.isEmpty() && BaseName(real) != names[0]) {
        names.append(BaseName(real));
    }
    for (const QByteArray& name : names) {
        if (ReadAttribute(roots.sys + "/class/tty/" + name + "/console") == "Y") {
            return true;
        }
    }
    QByteArray number;
    struct stat st {};
    // st_rdev means something for device nodes only, so for other files number stays empty and the
    // list is matched by name alone.
    if (!real.isEmpty() && ::stat(real.constData(), &st) == 0 && S_ISCHR(st.st_mode)) {
        number =
            QByteArray::number(::major(st.st_rdev)) + ':' + QByteArray::number(::minor(st.st_rdev));
    }
    // Lines such as "ttyS0                -W- (EC  p a)    4:64".
    for (const QByteArray& line : ReadFirstBytes(roots.consoles).split('\n')) {
        // simplified() folds the padding, so the sample line splits into six fields with ttyS0
        // first and 4:64 last. An empty line gives one field and is skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 &&
            (names.contains(fields.first()) || (!number.isEmpty() && fields.last() == number))) {
            return true;
        }
    }
    return false;
}

std::vector<SerialDevice> FindSerialDevices(const SysRoots& roots, int settleMs) {
    // Each by-id link and the node it leads to.
    const QByteArray byIdFolder = roots.dev + "/serial/by-id";
    std::vector<std::pair<QByteArray, QByteArray>> byId;
    for (const QByteArray& name : Entries(byIdFolder)) {
        const QByteArray link = byIdFolder + '/' + name;
        const QByteArray real = RealPath(link);
        // A link whose device has gone resolves to nothing and is dropped.
        if (!real.isEmpty()) {
            byId.emplace_back(real, link);
        }
    }

    std::vector<SerialDevice> found;
    const QByteArray sysReal = RealPath(roots.sys);
    const QByteArray classFolder = roots.sys + "/class/tty";
    for (const QByteArray& name : Entries(classFolder)) {
        const QByteArray folder = classFolder + '/' + name;
        if (!Exists(folder + "/device")) {
            continue;  // a pty, a virtual console, the console
        }
        const int uartType = SysfsUartType(roots, name);
        // Only 0 rules a port out; -1 means the type says nothing, as for USB adapters, which stay
        // in the list.
        if (uartType == 0) {
            continue;  // no UART behind this port
        }
        SerialDevice d;
        // sysfs writes a '/' of the device's path below /dev as '!'.
        d.node = roots.dev + '/' + QByteArray(name).replace('!', '/');
        d.real = RealPath(d.node);
        if (d.real.isEmpty()) {
            continue;  // no node yet: its appearing is seen later
        }
        d.stable = d.node;
        // Compares resolved paths, since link and node are spelled differently. If several links
        // lead to the same node, the first in name order wins.
        for (const auto& [real, link] : byId) {
            if (real == d.real) {
                d.stable = link;
                break;
            }
        }
        d.description = Description(sysReal, folder);
        // A type above 0 implies that SysfsUartType found only digits after "ttyS", so "ttyS3"
        // gives 3.
        d.uartLine = uartType > 0 ? name.mid(4).toInt() : -1;
        // Having a link settles a device at once. One that never gets a link, such as a built-in
        // port, settles by age instead, so it is not held back for good.
        d.settled = d.stable != d.node || NodeAgeMs(d.node) >= settleMs;
        d.kernelConsole = IsKernelConsole(roots, d.node);
        found.push_back(std::move(d));
    }
    return found;
}

}  // namespace platform
