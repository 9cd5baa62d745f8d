/*
 * Gives COM names to serial devices and remembers them. LookForDevices scans, GiveNames picks
 * names from the current lines and the scan, and the result is appended to the `ports` file or,
 * failing that, kept in heldForRun_, which later looks and DeviceFor consult. A change in the
 * device folders restarts the single-shot timer look_, whose timeout runs the next look. Describe
 * matches a name's current path against found_, the last look's result.
 */
#include "serial/PortNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "platform/system/AtomicFile.h"
#include "platform/system/CatchPoint.h"
#include "platform/system/ConfigDir.h"
#include "platform/system/FolderLock.h"
#include "platform/system/SmallFile.h"
#include "platform/system/SysRoots.h"

namespace serial {

namespace {

using platform::SerialDevice;

bool Names(const NameLine& line, const SerialDevice& device) {
    // Empty paths are ruled out first: two paths that both lead nowhere would otherwise compare
    // equal and tie a line to the wrong device.
    return !line.device.isEmpty() && (line.device == device.stable || line.device == device.node ||
                                      (!line.real.isEmpty() && line.real == device.real));
}

// Whether this user may open the node for reading and writing.
bool MayOpen(const QByteArray& node) {
    // AT_EACCESS asks for the effective user and group, the ones a real open is judged by.
    return ::faccessat(AT_FDCWD, node.constData(), R_OK | W_OK, AT_EACCESS) == 0;
}

// Node names in the order people count them: ttyUSB2 before ttyUSB10.
bool NodeBefore(const QByteArray& a, const QByteArray& b) {
    auto split = [](const QByteArray& node) {
        qsizetype digits = node.size();
        while (digits > 0 && node[digits - 1] >= '0' && node[digits - 1] <= '9') {
            --digits;
        }
        // ttyUSB10 becomes ("ttyUSB", 10) and ttyUSB2 ("ttyUSB", 2), so the number decides when
        // the text ties. A node without digits at its end counts as 0.
        return std::pair(node.left(digits), node.mid(digits).toLongLong());
    };
    return split(a) < split(b);
}

}  // namespace

std::vector<GivenName> GiveNames(const std::array<NameLine, kPortCount>& lines,
                                 std::vector<SerialDevice> found) {
    std::array<bool, kPortCount> taken{};
    for (int i = 0; i < kPortCount; ++i) {
        // A line keeps its name taken even while its device is unplugged.
        taken[std::size_t(i)] = !lines[std::size_t(i)].device.isEmpty();
    }
    // An unsettled device may still get its by-id link, so it waits for a later look.
    std::erase_if(found, [&](const SerialDevice& d) {
        return !d.settled || d.kernelConsole ||
               std::any_of(lines.begin(), lines.end(),
                           [&](const NameLine& line) { return Names(line, d); });
    });
    std::stable_sort(found.begin(), found.end(), [](const SerialDevice& a, const SerialDevice& b) {
        const bool uartA = a.uartLine >= 0;
        const bool uartB = b.uartLine >= 0;
        if (uartA != uartB) {
            return uartA;
        }
        return uartA ? a.uartLine < b.uartLine : NodeBefore(a.node, b.node);
    });

    std::vector<GivenName> given;
    // Runs parallel to found by index, so found must not be reordered or shortened from here on.
    std::vector<bool> named(found.size(), false);
    auto give = [&](std::size_t device, int index) {
        taken[std::size_t(index)] = true;
        named[device] = true;
        given.push_back({index + 1, found[device].stable});
    };
    // This pass comes first so that a UART keeps its own number. With no lines, ttyS1 and ttyUSB0
    // get COM2 here and COM1 below; by lowest free name alone ttyS1 would get COM1. A UART
    // numbered 4 or more waits for the second pass.
    for (std::size_t d = 0; d < found.size(); ++d) {
        const int line = found[d].uartLine;
        if (line >= 0 && line < kPortCount && !taken[std::size_t(line)]) {
            give(d, line);
        }
    }
    for (std::size_t d = 0; d < found.size(); ++d) {
        if (named[d]) {
            continue;
        }
        const auto free = std::find(taken.begin(), taken.end(), false);
        if (free == taken.end()) {
            break;
        }
        give(d, int(free - taken.begin()));
    }
    // The second pass can give a lower number after a higher one, as COM2 then COM1 above.
    std::sort(given.begin(), given.end(),
              [](const GivenName& a, const GivenName& b) { return a.number < b.number; });
    return given;
}

PortNames::PortNames(Timing timing, std::function<void(const std::vector<GivenName>&)> named)
    : timing_(timing), named_(std::move(named)), watch_([this] { DeviceFolderChanged(); }) {
    look_.setSingleShot(true);
    QObject::connect(&look_, &QTimer::timeout, platform::Guarded([this] { LookForDevices(); }));
}

PortNames::~PortNames() {
    Stop();
}

std::vector<GivenName> PortNames::LookForDevices() {
    ++looks_;
    found_ = platform::FindSerialDevices(platform::Roots(), timing_.settleMs);
    const bool unsettled =
        std::any_of(found_.begin(), found_.end(), [](const SerialDevice& d) { return !d.settled; });
    // A look already pending is not put off; if the device is still unsettled by then, that look
    // starts the timer itself.
    if (unsettled && !look_.isActive()) {
        look_.start(timing_.settleMs);
    }

    // What the file lists now, with the names held for the run, and the
    // names to give.
    const QString path = PortsFilePath();
    platform::SmallFile file;
    // Each call reads the file anew and leaves the result in file, which the write below builds
    // on.
    auto plan = [&] {
        file = platform::ReadSmallFile(path, kMaxPortsFileSize);
        const std::array<QByteArray, kPortCount> listed =
            file.Ok() ? ParsePortsFile(file.bytes) : std::array<QByteArray, kPortCount>{};
        std::array<NameLine, kPortCount> lines;
        for (std::size_t i = 0; i < std::size_t(kPortCount); ++i) {
            lines[i].device = listed[i].isEmpty() ? heldForRun_[i] : listed[i];
            lines[i].real = platform::RealPath(lines[i].device);
        }
        return GiveNames(lines, found_);
    };
    // A first plan without the lock spares taking it when there is nothing to name. Its names are
    // dropped, as the plan under the lock decides.
    if (plan().empty()) {
        return {};
    }

    std::vector<GivenName> given;
    {
        // Another konsola may be adding its lines: the file is read again,
        // and the new lines written, under the folder's lock.
        const platform::FolderLock lock(platform::ConfigDir(), true);
        given = plan();
        if (given.empty()) {
            return given;
        }
        // Appended whole: the old bytes stay as they were.
        QByteArray added;
        // Without this, a last line "COM1=/dev/ttyUSB0" lacking its newline would run into the
        // added "COM2=..." and be parsed as one long device.
        if (!file.bytes.isEmpty() && !file.bytes.endsWith('\n')) {
            added += '\n';
        }
        for (const GivenName& g : given) {
            added += "COM" + QByteArray::number(g.number) + '=' + g.device + '\n';
        }
        // A file that exists but could not be read is not replaced, as that would lose its
        // contents.
        const bool writable = file.Ok() || file.state == platform::SmallFile::State::Missing;
        const bool written =
            lock.Held() && writable &&
            platform::ReplaceFile(path, {file.bytes, added}) == platform::ReplaceResult::Done;
        if (!written) {
            // Held names count as taken in the next plan, so the device is not named a second
            // time.
            for (const GivenName& g : given) {
                heldForRun_[std::size_t(g.number - 1)] = g.device;
            }
        }
    }
    // Runs after the folder lock is released, and for names merely held as well as for written
    // ones.
    if (named_) {
        named_(given);
    }
    return given;
}

void PortNames::WatchForDevices() {
    const QByteArray dev = platform::Roots().dev;
    watch_.WatchFolders({dev, dev + "/serial/by-id"});
}

void PortNames::Stop() {
    watch_.Stop();
    look_.stop();
}

void PortNames::DeviceFolderChanged() {
    // udev adds a device's links a moment after its node: one look once the
    // folder has been quiet for a while.
    look_.start(timing_.delayMs);
    WatchForDevices();
}

PortDevice PortNames::DeviceFor(const QByteArray& portName) const {
    PortDevice device = serial::DeviceFor(portName);
    const int number = PortNumber(portName);
    // A line in the file beats a held name. Marking the held one as listed makes Describe treat it
    // like a line.
    if (number != 0 && !device.listed && !heldForRun_[std::size_t(number - 1)].isEmpty()) {
        device.path = heldForRun_[std::size_t(number - 1)];
        device.listed = true;
    }
    return device;
}

PortNames::Entry PortNames::Describe(int number) const {
    const PortDevice device = DeviceFor("COM" + QByteArray::number(number));
    const NameLine line{device.path, platform::RealPath(device.path)};
    const bool console =
        !device.path.isEmpty() && platform::IsKernelConsole(platform::Roots(), device.path);
    for (const SerialDevice& d : found_) {
        if (Names(line, d)) {
            return {device.path,  d.description, true, MayOpen(d.real), d.kernelConsole || console,
                    device.listed};
        }
    }
    if (!device.listed && !console) {
        return {};  // the default device is no serial device
    }
    // Reached when the last look did not find the path, but a line names it or the console is on
    // it.
    const bool connected =
        !line.real.isEmpty() && !platform::IsPhantomUart(platform::Roots(), line.real);
    // With nothing connected there is no node to refuse the user, so accessible stays true.
    return {device.path, QString(),    connected, !connected || MayOpen(line.real),
            console,     device.listed};
}

}  // namespace serial
