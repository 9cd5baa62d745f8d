#pragma once

#include <QByteArrayView>
#include <QString>
#include <algorithm>

// How the console shows each byte value, for the view and the printout
// alike. Display only: the text keeps the bytes as they came.
//   * bytes are characters of the Windows-1250 code page;
//   * CR and LF (when not a pair) and the other control bytes below 0x20
//     except TAB are shown as their Unicode control pictures (U+2400 + byte),
//     DEL as U+2421;
//   * the five bytes the code page leaves undefined as U+FFFD;
//   * TAB is blank and moves to the next tab stop.
char16_t ShownChar(unsigned char byte);

// The characters the console shows for bytes, one for each (TAB stays TAB).
QString ShownText(QByteArrayView bytes);

// The distance between tab stops for a font whose letters advance by
// advance(letter) whole pixels: eight average character widths, the average
// taken over the letters A-Z and a-z.
template <class Advance>
int TabStopFor(Advance&& advance) {
    int letters = 0;
    for (char c = 'A'; c <= 'Z'; ++c) {
        letters += advance(c) + advance(static_cast<char>(c + 'a' - 'A'));
    }
    const int average = std::max(1, (letters / 26 + 1) / 2);
    return 8 * average;
}
