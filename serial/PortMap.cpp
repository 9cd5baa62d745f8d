#include "serial/PortMap.h"

#include <QFile>

#include "platform/system/ConfigDir.h"

namespace serial {

namespace {

// A `ports` file larger than this is not a port list.
constexpr qint64 kMaxPortsFileSize = 64 * 1024;

int PortNumber(const QByteArray& name) {
    static const char* const names[] = {"COM1", "COM2", "COM3", "COM4"};
    for (int i = 0; i < 4; ++i) {
        if (name == names[i]) {
            return i + 1;
        }
    }
    return 0;
}

}  // namespace

QByteArray DevicePathFor(const QByteArray& portName) {
    const int number = PortNumber(portName);
    if (number == 0) {
        return {};
    }
    QByteArray path = "/dev/ttyS" + QByteArray::number(number - 1);

    QFile file(platform::ConfigDir() + QLatin1String("/ports"));
    if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxPortsFileSize) {
        const QByteArray text = file.read(kMaxPortsFileSize);
        for (const QByteArray& raw : text.split('\n')) {
            const QByteArray line = raw.trimmed();
            const qsizetype eq = line.indexOf('=');
            if (line.startsWith('#') || eq < 0) {
                continue;
            }
            const QByteArray device = line.mid(eq + 1).trimmed();
            if (line.left(eq).trimmed() == portName && !device.isEmpty()) {
                path = device;  // the last entry for a name counts
            }
        }
    }
    return path;
}

}  // namespace serial
