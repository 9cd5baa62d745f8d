#pragma once
// Byte samples that several tests feed through the program.
#include <QByteArray>
#include <ostream>
#include <vector>

namespace samples {

// Every byte value once, 0 to 255 in order.
inline QByteArray AllByteValues() {
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) {
        bytes.append(char(b));
    }
    return bytes;
}

// 10 MiB of a device's log: CR LF lines with Polish letters in Windows-1250.
inline QByteArray TenMegabytesOfText() {
    QByteArray text;
    text.reserve(10 * 1024 * 1024);
    for (int i = 0; text.size() < 10 * 1024 * 1024; ++i) {
        text += "Pomiar " + QByteArray::number(i) +
                ": temperatura 23,5 \xb0"
                "C, wilgotno\x9c\xe6 40%\r\n";
    }
    text.truncate(10 * 1024 * 1024);
    return text;
}

// A console's text to be saved, which the file must hold byte for byte.
struct SavedConsole {
    const char* name;
    QByteArray bytes;
};

inline void PrintTo(const SavedConsole& c, std::ostream* os) {
    *os << c.name;
}

// The consoles every way of saving is tried with.
inline std::vector<SavedConsole> SavedConsoles() {
    return {
        {"empty", QByteArray()},
        {"ends_in_crlf", QByteArray("pierwsza\r\ndruga\r\n")},
        {"lone_cr_and_lf", QByteArray("a\rb\nc\r\n\n\rd\r")},
        {"all_byte_values", AllByteValues()},
        {"long_line_saved_unwrapped", QByteArray(3000, 'w') + "\r\n"},
        {"ten_megabytes", TenMegabytesOfText()},
    };
}

}  // namespace samples
