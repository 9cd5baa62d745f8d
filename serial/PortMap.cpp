/*
 * Resolves a port name to a device path. DeviceFor starts from the default path, lets a line of
 * the `ports` file replace it, and gathers in the note why settings were passed over. PortNumber's
 * result, less one, indexes the parsed array, so 0 has to be turned away before any indexing.
 */
#include "serial/PortMap.h"

#include <QCoreApplication>

#include "platform/system/ConfigDir.h"
#include "platform/system/Registry.h"
#include "platform/system/SmallFile.h"
#include "platform/system/SysRoots.h"

namespace serial {

int PortNumber(QByteArrayView name) {
    static const char* const names[kPortCount] = {"COM1", "COM2", "COM3", "COM4"};
    for (int i = 0; i < kPortCount; ++i) {
        if (name == QByteArrayView(names[i])) {
            return i + 1;
        }
    }
    return 0;
}

std::array<QByteArray, kPortCount> ParsePortsFile(QByteArrayView text) {
    std::array<QByteArray, kPortCount> devices;
    while (!text.isEmpty()) {
        const qsizetype end = text.indexOf('\n');
        const QByteArrayView line = (end < 0 ? text : text.first(end)).trimmed();
        // The rest is cut off before the line is judged, so a skipped line still moves the loop
        // on. A last line without a newline is taken whole and ends it.
        text = end < 0 ? QByteArrayView() : text.sliced(end + 1);
        // The first '=' splits the line; later ones stay part of the device.
        const qsizetype eq = line.indexOf('=');
        if (line.startsWith('#') || eq < 0) {
            continue;
        }
        const int number = PortNumber(line.first(eq).trimmed());
        const QByteArrayView device = line.sliced(eq + 1).trimmed();
        if (number != 0 && !device.isEmpty()) {
            devices[std::size_t(number - 1)] = device.toByteArray();
        }
    }
    return devices;
}

QString PortsFilePath() {
    return platform::ConfigDir() + QLatin1String("/ports");
}

QByteArray DefaultDevice(int number) {
    return platform::Roots().dev + "/ttyS" + QByteArray::number(number - 1);
}

PortDevice DeviceFor(const QByteArray& portName) {
    const int number = PortNumber(portName);
    if (number == 0) {
        return {};
    }
    PortDevice out;
    out.path = DefaultDevice(number);

    // A settings folder that is not the user's is ignored whole, and says so.
    out.note = platform::ConfigDirProblem(platform::ConfigDir());
    // The default path is already set, so the caller still gets a device along with the note.
    if (!out.note.isEmpty()) {
        return out;
    }
    const QString file = PortsFilePath();
    const platform::SmallFile ports = platform::ReadSmallFile(file, kMaxPortsFileSize);
    if (ports.Ok()) {
        const QByteArray listed = ParsePortsFile(ports.bytes)[std::size_t(number - 1)];
        if (!listed.isEmpty()) {
            out.path = listed;
            out.listed = true;
        }
    } else if (ports.state != platform::SmallFile::State::Missing) {
        // A missing file is ordinary and leaves no note; path stays the default either way.
        out.note = QCoreApplication::translate("serial::PortMap", "%1 was ignored: %2")
                       .arg(file, ports.Problem());
    }
    // The remembered port was read from the same folder: why it was not, too.
    const QString store = platform::TRegistry::StoreFileProblem();
    if (!store.isEmpty()) {
        out.note += (out.note.isEmpty() ? QString() : QStringLiteral("\n")) + store;
    }
    return out;
}

}  // namespace serial
