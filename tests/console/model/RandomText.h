#pragma once

// Pieces of a device's log and odd bytes, at random: the text compresses,
// and CR LF pairs, lone CRs and blanks meet in every way. And random changes
// of a console, made alike on a plain byte string.

#include <algorithm>
#include <random>
#include <string>

#include "console/model/ConsoleText.h"

inline std::string RandomText(std::mt19937& rng, std::size_t tokens) {
    static const char* const kTokens[] = {"$GPGGA,123519.00,5145.482,N,01927.511,E,1,08 ",
                                          "temp 23,5\xb0"
                                          "C ",
                                          "za\xbf\xf3\xb3\xe6 ",
                                          "\r\n",
                                          "\r",
                                          "\n",
                                          "  ",
                                          "\t",
                                          "W"};
    std::string out;
    for (std::size_t i = 0; i < tokens; ++i) {
        const std::size_t k = rng() % (std::size(kTokens) + 1);
        if (k == std::size(kTokens)) {
            out += char(rng() % 256);  // any byte value
        } else {
            out += kTokens[k];
        }
    }
    return out;
}

// The font random runs are laid out in: 'W' 3 pixels, the rest 1, tab stops
// every 4.
inline AdvanceTable RandomTextFont() {
    AdvanceTable table;
    table.advance.fill(1);
    table.advance['W'] = 3;
    table.tabStop = 4;
    return table;
}

// The odds of RandomEdit's changes, as bounds of a roll from 0 to 99: below
// append, text at the end; below read, the reader selects a random span
// instead (which changes no byte); below rewrap, a new wrap width; from there
// on, Clear.
struct EditOdds {
    int append;
    int read;
    int rewrap;
};

// One random change of the console m, made alike on ref, the plain bytes it
// must hold (width follows a new wrap width); then, at random, some or all of
// its cold blocks are compressed.
inline void RandomEdit(ConsoleText& m, std::string& ref, int& width, qsizetype blockBytes,
                       const EditOdds& odds, std::mt19937& rng) {
    const int op = int(rng() % 100);
    const qint64 size = qint64(ref.size());
    if (op < odds.append) {
        const std::string bytes = RandomText(rng, op < 3 ? 150 : rng() % 30);
        m.Append(bytes.data(), bytes.size());
        ref += bytes;
    } else if (op < odds.read) {
        const qint64 a = qint64(rng() % std::size_t(size + 1));
        const qint64 b = std::min<qint64>(size, a + qint64(rng() % (2 * blockBytes)));
        m.SetSelection(a, b);
    } else if (op < odds.rewrap) {
        width = 10 + int(rng() % 40);
        m.SetWrapWidth(width);  // reads the whole text in order
    } else {
        m.Clear();
        ref.clear();
    }
    switch (rng() % 3) {
        case 0:
            m.Pack();
            break;
        case 1:
            m.PackAll();
            break;
        default:
            break;
    }
}
