/*
 * Checks the windows-1250 conversion both ways, single bytes against Qt's own decoder and whole
 * texts through the encoders. These differ on characters the code page lacks: Encode writes '?'
 * for them, EncodeExactly gives no value.
 */
#include <gtest/gtest.h>

#include <QStringDecoder>

#include "platform/system/CodePage.h"
#include "tests/support/Samples.h"

namespace {

using namespace platform;

TEST(CodePage, AgreesWithTheSystemConverterOnEveryDefinedByte) {
    QStringDecoder system("windows-1250");
    ASSERT_TRUE(system.isValid());
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        const QString expected = system(QByteArray(&byte, 1));
        ASSERT_EQ(expected.size(), 1) << b;
        EXPECT_EQ(cp1250::ToUnicode(std::uint8_t(b)), expected.at(0).unicode()) << "byte " << b;
    }
}

TEST(CodePage, ExactlyFiveBytesAreUndefined) {
    std::vector<int> undefined;
    for (int b = 0; b < 256; ++b) {
        if (!cp1250::IsDefined(std::uint8_t(b))) {
            undefined.push_back(b);
        }
    }
    EXPECT_EQ(undefined, (std::vector<int>{0x81, 0x83, 0x88, 0x90, 0x98}));
}

TEST(CodePage, EveryByteRoundTrips) {
    const QByteArray all = samples::AllByteValues();
    // Holds only if Decode gives each byte in the sample its own character: Encode could not tell
    // apart two that shared one.
    EXPECT_EQ(cp1250::Encode(cp1250::Decode(all)), all);
}

TEST(CodePage, PolishLettersAndUnmappableCharacters) {
    // The literal is split because d is a hex digit: "\xb9d" would be a single escape, too large
    // for a char.
    EXPECT_EQ(cp1250::Decode("B\xb3\xb9"
                             "d"),
              QStringLiteral("Błąd"));
    EXPECT_EQ(cp1250::Encode(u"Wyczyść"), QByteArray("Wyczy\x9c\xe6"));
    EXPECT_EQ(cp1250::Encode(u"日本"), QByteArray("??"));
}

// Text to look for must be found as it is or not at all: a character the
// code page lacks makes the whole text unencodable, never a '?'.
TEST(CodePage, EncodesExactlyOrNotAtAll) {
    EXPECT_EQ(cp1250::EncodeExactly(u"Zażółć ?"), QByteArray("Za\xbf\xf3\xb3\xe6 ?"));
    EXPECT_EQ(cp1250::EncodeExactly(u"a日"), std::nullopt);
    // Empty text counts as encodable: an empty array, distinct from nullopt.
    EXPECT_EQ(cp1250::EncodeExactly(u""), QByteArray());
    const QByteArray all = samples::AllByteValues();
    EXPECT_EQ(cp1250::EncodeExactly(cp1250::Decode(all)), all);
}

}  // namespace
