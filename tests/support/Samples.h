#pragma once
// Byte samples that several tests feed through the program.
#include <QByteArray>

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

}  // namespace samples
