#pragma once
// What the benchmarks read of their own memory and feed their consoles with.
#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>
#include <fstream>
#include <string>

#include "tools/device/SimDevice.h"

namespace benchsupport {

// The process's resident size now.
inline qint64 ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    qint64 pages = 0;
    qint64 resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The first `bytes` of the simulated device's line stream.
inline QByteArray SimulatedLog(qint64 bytes) {
    device::LogStream stream(1);
    QByteArray out;
    out.reserve(bytes + 256);
    while (out.size() < bytes) {
        const std::string line = stream.NextLine();
        out.append(line.data(), qsizetype(line.size()));
    }
    out.truncate(bytes);
    return out;
}

}  // namespace benchsupport
