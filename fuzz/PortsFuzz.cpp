// The `ports` file. The input is the file's bytes: the parser must not crash,
// and it must read what the file's grammar, written down apart as a regular
// expression, says: only the exact names COM1 to COM4 map, each to what its
// last line with a device says. Put in a settings folder, the file is read
// for the four names and for names that are none of them, which map to no
// device. A comment line ahead of it makes the file exactly as large as may
// be read, and then one byte larger, when it is not read at all.
#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "fuzz/FuzzInput.h"
#include "fuzz/SettingsFolder.h"
#include "platform/system/ConfigDir.h"
#include "serial/PortMap.h"

namespace {

using fuzz::Show;
using fuzz::UseOwnSettingsFolder;
using Devices = std::array<QByteArray, serial::kPortCount>;

// The grammar of a line that maps a name: the line runs from the start of
// the file or a line feed to the next line feed or the end; blanks (ASCII
// white space other than the line feed: space, tab, vertical tab, form feed,
// carriage return) may stand around the name and the device; the name is COM1
// to COM4 exactly. A comment ('#' first) or a line
// without '=' cannot match. An empty device maps nothing.
Devices ReadByTheGrammar(const QByteArray& text) {
    static const QRegularExpression line(QStringLiteral(
        "(?:^|\\n)[ \\t\\x0b\\f\\r]*COM([1-4])[ \\t\\x0b\\f\\r]*=[ \\t\\x0b\\f\\r]*([^\\n]*?)"
        "[ \\t\\x0b\\f\\r]*(?=\\n|\\z)"));
    Devices devices;
    // Latin-1 keeps each byte as one character of the same value.
    QRegularExpressionMatchIterator m = line.globalMatch(QString::fromLatin1(text));
    while (m.hasNext()) {
        const QRegularExpressionMatch match = m.next();
        const QString device = match.captured(2);
        if (!device.isEmpty()) {
            devices[std::size_t(match.captured(1).toInt() - 1)] = device.toLatin1();
        }
    }
    return devices;
}

// Puts text into the settings folder as `ports`, after a comment line that
// makes the file size bytes long (none when size is the text's); each of the
// names numbered must then open its listed device, or its default when it
// lists none or the file is too large to be read (and then say why).
void CheckWhatNamesOpen(const QByteArray& text, qint64 size, const Devices& listed,
                        std::initializer_list<int> numbers) {
    // The comment is written from one buffer made once: a large allocation
    // for every input would slow the sanitizers' runs down many times.
    static const QByteArray filler(serial::kMaxPortsFileSize, 'x');
    QFile ports(platform::ConfigDir() + QLatin1String("/ports"));
    bool written = ports.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (size > text.size()) {
        const qint64 fill = size - text.size() - 2;
        written = written && ports.write("#", 1) == 1 &&
                  ports.write(filler.constData(), fill) == fill && ports.write("\n", 1) == 1;
    }
    written = written && ports.write(text) == text.size();
    ports.close();
    FUZZ_CHECK(written, "cannot write the ports file");
    const bool read = size <= serial::kMaxPortsFileSize;
    for (const int n : numbers) {
        const QByteArray name = "COM" + QByteArray::number(n);
        const QByteArray& own = listed[std::size_t(n - 1)];
        const serial::PortDevice device = serial::DeviceFor(name);
        FUZZ_CHECK(
            device.path == (own.isEmpty() || !read ? "/dev/ttyS" + QByteArray::number(n - 1) : own),
            Show(name) + " opens " + Show(device.path) + " from a file of " + std::to_string(size) +
                " bytes");
        FUZZ_CHECK(device.note.isEmpty() == read, Show(name) + ": " + device.note.toStdString() +
                                                      " of a file of " + std::to_string(size) +
                                                      " bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const Devices parsed = serial::ParsePortsFile(text);
    const Devices expected = ReadByTheGrammar(text);
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        FUZZ_CHECK(parsed[i] == expected[i], "COM" + std::to_string(i + 1) + ": " +
                                                 Show(parsed[i]) + " instead of " +
                                                 Show(expected[i]) + " from " + Show(text));
    }

    UseOwnSettingsFolder();
    CheckWhatNamesOpen(text, text.size(), expected, {1, 2, 3, 4});
    if (text.size() + 2 <= serial::kMaxPortsFileSize) {
        // At the limit and beyond, one name does: the first that lists a
        // device, else COM1 (the note tells whether the file was read).
        int n = 1;
        while (n < serial::kPortCount && expected[std::size_t(n - 1)].isEmpty()) {
            ++n;
        }
        n = expected[std::size_t(n - 1)].isEmpty() ? 1 : n;
        for (const qint64 size : {serial::kMaxPortsFileSize, serial::kMaxPortsFileSize + 1}) {
            CheckWhatNamesOpen(text, size, expected, {n});
        }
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
