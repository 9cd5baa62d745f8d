#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/system/PathWatch.h"
#include "platform/system/SerialDevices.h"
#include "serial/PortMap.h"

// COM names for the machine's serial devices, given as Windows gives them.
// The first time a device is seen it gets the lowest of COM1 to COM4 that is
// free, and a line appended to the `ports` file keeps that name for it across
// runs and replugs. A device is known by its by-id link where it has one,
// otherwise by its node. Lines are only ever added, for names the file does
// not list: what is in the file, the user's own lines above all, stays as it
// is and wins.
namespace serial {

// A name given to a device: COM<number> for the device's stable name.
struct GivenName {
    int number = 0;
    QByteArray device;
    bool operator==(const GivenName&) const = default;
};

// What a name holds now: the device its line names (empty: the name is
// free), and that path after symbolic links (empty where it leads nowhere
// now).
struct NameLine {
    QByteArray device;
    QByteArray real;
};

// The names to give to the settled devices no line names yet. A line names a
// device when it is the device's stable name or node, or leads to the same
// node. First, a UART ttyS0 to ttyS3 gets COM1 to COM4, the name that has
// always opened it by default, where that name is free. The kernel's console
// gets no name: only a line of the user's own opens it. Then the others get
// the lowest free name: UARTs by their number first, then the rest in the
// order of their nodes (ttyACM0, ttyUSB2, ttyUSB10). A device that finds no
// free name gets none.
std::vector<GivenName> GiveNames(const std::array<NameLine, kPortCount>& lines,
                                 std::vector<platform::SerialDevice> found);

// The names of one program run: looks for devices, gives new ones names and
// writes them into the `ports` file under the settings folder's lock. Where
// the file cannot be written, a name holds for the run. On the UI thread.
class PortNames {
public:
    struct Timing {
        int delayMs = 300;    // from a change in the device folder to the look
        int settleMs = 2000;  // how long a new node may wait for its by-id link
    };

    // named is called after a look has given names, with them.
    PortNames(Timing timing, std::function<void(const std::vector<GivenName>&)> named);
    ~PortNames();
    PortNames(const PortNames&) = delete;
    PortNames& operator=(const PortNames&) = delete;

    // Looks for devices and names the new ones. A device whose by-id link may
    // still come is looked at again once it has had time to settle.
    std::vector<GivenName> LookForDevices();

    // Looks for devices again whenever something appears in the device
    // folder or its serial/by-id folder, until Stop.
    void WatchForDevices();
    void Stop();

    // Test seams, which only observe: how many looks for devices have been
    // made, and whether anything is still to come (a watch on the device
    // folders, or a look later).
    std::uint64_t Looks() const { return looks_; }
    bool Watching() const { return watch_.Watching() || look_.isActive(); }

    // The device the port name opens: the `ports` file's line, else a name
    // this run has given but could not write, else the default.
    PortDevice DeviceFor(const QByteArray& portName) const;

    // What stands behind a name, as the last look found it.
    struct Entry {
        QByteArray device;    // empty: no device
        QString description;  // as sysfs tells it, where it does
        bool connected = false;
        bool accessible = true;      // connected: this user may open it for reading and writing
        bool kernelConsole = false;  // the kernel's console is on it
        bool listed = false;         // a line names it; else it is the name's default
    };
    // A name without a line whose default device is no serial device (absent,
    // or a port without a UART) has no device. One whose default device is the
    // kernel's console has it, but does not open it.
    Entry Describe(int number) const;

private:
    void DeviceFolderChanged();

    const Timing timing_;
    std::function<void(const std::vector<GivenName>&)> named_;
    std::array<QByteArray, kPortCount> heldForRun_;
    std::vector<platform::SerialDevice> found_;
    platform::PathWatch watch_;
    QTimer look_;
    std::uint64_t looks_ = 0;
};

}  // namespace serial
