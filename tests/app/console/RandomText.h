#pragma once

// Pieces of a device's log and odd bytes, at random: the text compresses,
// and CR LF pairs, lone CRs and blanks meet in every way.

#include <random>
#include <string>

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
