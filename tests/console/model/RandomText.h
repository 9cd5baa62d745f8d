#pragma once

// Pieces of a device's log and odd bytes, at random: the text compresses,
// and CR LF pairs, lone CRs and blanks meet in every way. And random edits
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

// The odds of RandomEdit's edits, as bounds of a roll from 0 to 99: below
// append, text at the end; below insert, at a random place; below replace,
// in place of a random span of up to two blocks (from remove on, nothing in
// its place); below rewrap, a new wrap width; from there on, Clear.
struct EditOdds {
    int append;
    int insert;
    int replace;
    int remove;
    int rewrap;
};

// One random edit of the console m, made alike on ref, the plain bytes it
// must hold (width follows a new wrap width); then, at random, some or all of
// its cold blocks are compressed.
inline void RandomEdit(ConsoleText& m, std::string& ref, int& width, qsizetype blockBytes,
                       const EditOdds& odds, std::mt19937& rng) {
    const int op = int(rng() % 100);
    const qint64 size = qint64(ref.size());
    std::string bytes = RandomText(rng, op < 3 ? 150 : rng() % 30);
    if (op < odds.append) {
        m.SetSelection(size, size);
    } else if (op < odds.insert) {
        const qint64 p = qint64(rng() % std::size_t(size + 1));
        m.SetSelection(p, p);
    } else if (op < odds.replace) {
        const qint64 a = qint64(rng() % std::size_t(size + 1));
        const qint64 b = std::min<qint64>(size, a + qint64(rng() % (2 * blockBytes)));
        m.SetSelection(a, b);
        if (op >= odds.remove) {
            bytes.clear();
        }
    } else if (op < odds.rewrap) {
        width = 10 + int(rng() % 40);
        m.SetWrapWidth(width);  // reads the whole text in order
    } else {
        m.Clear();
        ref.clear();
    }
    if (op < odds.replace) {
        const qint64 from = m.SelStart();
        const qint64 to = m.SelEnd();
        ref.replace(std::size_t(from), std::size_t(to - from), bytes);
        m.ReplaceSel(bytes.data(), bytes.size());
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
