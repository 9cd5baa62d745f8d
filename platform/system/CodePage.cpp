/*
 * Converts between Windows-1250 bytes and UTF-16 and answers case and letter questions about
 * single bytes. One table for the upper half serves both directions: decoding indexes it, and
 * encoding searches it through the same lookup, so the two cannot disagree. The case and letter
 * answers are worked out from Qt's Unicode properties on first use, then read from a cached table.
 */
#include "platform/system/CodePage.h"

#include <QChar>
#include <array>

namespace platform::cp1250 {

namespace {

// 0x80..0xFF; 0 marks the bytes the code page leaves undefined.
constexpr std::array<char16_t, 128> kHigh = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0,      0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// What each byte's character is, from its Unicode properties.
struct Traits {
    std::array<std::uint8_t, 256> otherCase{};
    std::array<bool, 256> letterOrDigit{};

    Traits() {
        for (int b = 0; b < 256; ++b) {
            // Each byte starts as its own partner, so digits, signs and a letter without a
            // counterpart here, such as ß (0xDF), come back unchanged.
            otherCase[std::size_t(b)] = std::uint8_t(b);
        }
        for (int b = 0; b < 256; ++b) {
            const QChar c(ToUnicode(std::uint8_t(b)));
            letterOrDigit[std::size_t(b)] = c.isLetter() || c.isDigit();
            const QChar other = c.isUpper() ? c.toLower() : c.toUpper();
            if (other == c) {
                continue;
            }
            for (int o = 0; o < 256; ++o) {
                // A pair only where the mappings lead both ways. (The micro
                // sign's capital, a Greek letter, is not in the code page.)
                const QChar back(ToUnicode(std::uint8_t(o)));
                // For 0xB9 (U+0105) the other case is U+0104, found at 0xA5; its lower case is
                // U+0105 again, so 0xB9 gets 0xA5.
                if (back == other && (back.isUpper() ? back.toLower() : back.toUpper()) == c) {
                    otherCase[std::size_t(b)] = std::uint8_t(o);
                }
            }
        }
    }
};

const Traits& TraitsOf() {
    // Built by the first caller; C++ makes concurrent first calls wait until it is complete.
    static const Traits traits;
    return traits;
}

}  // namespace

std::uint8_t OtherCase(std::uint8_t byte) {
    return TraitsOf().otherCase[byte];
}

bool IsLetterOrDigit(std::uint8_t byte) {
    return TraitsOf().letterOrDigit[byte];
}

bool IsDefined(std::uint8_t byte) {
    // Reads the table itself, because ToUnicode hides the 0 that marks an undefined byte.
    return byte < 0x80 || kHigh[byte - 0x80] != 0;
}

char16_t ToUnicode(std::uint8_t byte) {
    if (byte < 0x80) {
        return byte;
    }
    const char16_t c = kHigh[byte - 0x80];
    // No table entry lies below 0x00A0, so the substituted control cannot collide with a defined
    // character.
    return c != 0 ? c : char16_t(byte);
}

QString Decode(QByteArrayView bytes) {
    // One UTF-16 unit per byte, so the size is exact and the loop fills every unit.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (char b : bytes) {
        *out++ = QChar(ToUnicode(static_cast<std::uint8_t>(b)));
    }
    return text;
}

namespace {

// The byte that holds u, or -1.
int ByteOf(char16_t u) {
    if (u < 0x80) {
        return u;
    }
    for (int i = 0; i < 128; ++i) {
        // Searching through ToUnicode rather than kHigh also finds the undefined bytes: U+0081
        // gives 0x81.
        if (ToUnicode(std::uint8_t(0x80 + i)) == u) {
            return 0x80 + i;
        }
    }
    return -1;
}

}  // namespace

std::optional<QByteArray> EncodeExactly(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar ch : text) {
        const int b = ByteOf(ch.unicode());
        if (b < 0) {
            // One failure discards the bytes gathered so far; an empty text gives an empty array,
            // not nullopt.
            return std::nullopt;
        }
        bytes.append(char(b));
    }
    return bytes;
}

QByteArray Encode(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar ch : text) {
        const int b = ByteOf(ch.unicode());
        // Works per UTF-16 unit, so a character stored as a surrogate pair becomes two question
        // marks.
        bytes.append(b < 0 ? '?' : char(b));
    }
    return bytes;
}

}  // namespace platform::cp1250
