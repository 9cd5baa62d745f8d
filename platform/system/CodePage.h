#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

// The 8-bit code page of the program's texts: Windows-1250 (Central European).
// The port name, the stored setting and the console hold bytes in it.
namespace platform::cp1250 {

// The character a byte stands for. The five bytes the code page leaves
// undefined (0x81, 0x83, 0x88, 0x90, 0x98) map to the C1 control with the same
// number, so that decoding and encoding round-trip every byte.
char16_t ToUnicode(std::uint8_t byte);

// False for the five undefined bytes.
bool IsDefined(std::uint8_t byte);

QString Decode(QByteArrayView bytes);

// Characters the code page cannot hold become '?'.
QByteArray Encode(QStringView text);

// The text's bytes, or nothing when a character is not in the code page.
std::optional<QByteArray> EncodeExactly(QStringView text);

// The byte of the same letter in the other case, where the code page holds
// both (a and A, ą and Ą, ł and Ł, ...); else the byte itself. The pairs are
// those of the characters' Unicode case mappings.
std::uint8_t OtherCase(std::uint8_t byte);

// Whether the byte stands for a letter or a digit.
bool IsLetterOrDigit(std::uint8_t byte);

}  // namespace platform::cp1250
