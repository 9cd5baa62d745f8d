// The `ports` file. The input is the file's bytes: the parser must not crash,
// and only the exact names COM1 to COM4 map, each to what its last line with
// a device says. Put in a settings folder, the file is read for the four
// names and for names that are none of them, which map to no device.
#include <QByteArray>
#include <QFile>
#include <array>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInput.h"
#include "fuzz/SettingsFolder.h"
#include "platform/system/ConfigDir.h"
#include "serial/PortMap.h"

namespace {

using fuzz::Show;
using fuzz::UseOwnSettingsFolder;

// The file as a reader who knows only its rules would read it: lines split
// at LF, blanks (ASCII white space, CR included) around the whole line and
// around the name and the device ignored, '#' lines and lines without '='
// skipped, a name counting only when it is exactly one of the four.
std::array<QByteArray, serial::kPortCount> ReadAsTheRulesSay(const QByteArray& text) {
    std::array<QByteArray, serial::kPortCount> devices;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (line.startsWith('#') || eq < 0) {
            continue;
        }
        const QByteArray name = line.left(eq).trimmed();
        const QByteArray device = line.mid(eq + 1).trimmed();
        for (int n = 1; n <= serial::kPortCount; ++n) {
            if (name == "COM" + QByteArray::number(n) && !device.isEmpty()) {
                devices[std::size_t(n - 1)] = device;
            }
        }
    }
    return devices;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto parsed = serial::ParsePortsFile(text);
    const auto expected = ReadAsTheRulesSay(text);
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        FUZZ_CHECK(parsed[i] == expected[i], "COM" + std::to_string(i + 1) + ": " +
                                                 Show(parsed[i]) + " instead of " +
                                                 Show(expected[i]) + " from " + Show(text));
    }

    UseOwnSettingsFolder();
    QFile file(platform::ConfigDir() + QLatin1String("/ports"));
    FUZZ_CHECK(
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size(),
        "cannot write the ports file");
    file.close();
    for (int n = 1; n <= serial::kPortCount; ++n) {
        const QByteArray name = "COM" + QByteArray::number(n);
        const QByteArray listed = expected[std::size_t(n - 1)];
        const QByteArray device = serial::DeviceFor(name).path;
        FUZZ_CHECK(device == (listed.isEmpty() || text.size() > serial::kMaxPortsFileSize
                                  ? "/dev/ttyS" + QByteArray::number(n - 1)
                                  : listed),
                   Show(name) + " opens " + Show(device));
    }
    // Names that are none of the four, some of them taken from the file.
    for (const QByteArray& name :
         {QByteArray("com1"), QByteArray("COM5"), QByteArray("COM1 "), QByteArray(" COM1"),
          QByteArray("COM1\0", 5), QByteArray(), text.left(8)}) {
        if (serial::PortNumber(name) == 0) {
            FUZZ_CHECK(serial::DeviceFor(name).path.isEmpty(), Show(name) + " names a device");
        }
    }
    return 0;
}
