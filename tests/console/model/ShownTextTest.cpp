/*
 * Checks ShownChar byte by byte against a table of expected UTF-16 characters.
 */
#include <gtest/gtest.h>

#include "console/model/ShownText.h"

namespace {

TEST(ShownText, WhatEachByteIsShownAs) {
    struct Case {
        unsigned char byte;
        char16_t shown;
    };
    // Below 0x20 the sum is U+2400 plus the byte, so 0x1b gives U+241b; 0x7f breaks the pattern
    // with U+2421. The five bytes Windows-1250 leaves undefined give U+FFFD.
    for (const Case& c : {Case{0x00, u'\u2400'}, Case{0x01, u'\u2401'}, Case{0x0a, u'\u240a'},
                          Case{0x0d, u'\u240d'}, Case{0x1b, u'\u241b'}, Case{0x1f, u'\u241f'},
                          Case{0x7f, u'\u2421'}, Case{0x81, u'\uFFFD'}, Case{0x83, u'\uFFFD'},
                          Case{0x88, u'\uFFFD'}, Case{0x90, u'\uFFFD'}, Case{0x98, u'\uFFFD'},
                          Case{' ', u' '},       Case{'A', u'A'},       Case{0x80, u'\u20ac'},
                          Case{0xa5, u'\u0104'}, Case{0xb3, u'\u0142'}, Case{0x9f, u'\u017a'},
                          Case{0xa0, u'\u00a0'}, Case{0xff, u'\u02d9'}}) {
        // Without the cast the byte would print as a raw character, not a number.
        EXPECT_EQ(ShownChar(c.byte), c.shown) << "byte " << int(c.byte);
    }
}

}  // namespace
