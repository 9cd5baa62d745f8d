/*
 * Drives RegFile from both ends: Parse turns export text into keys and typed byte values, and
 * Serialize turns them back into text. Expected bytes are spelled out, including the NUL that ends
 * a string, and many results take a round trip so that a mistake in either direction shows. Parse
 * returns an optional, so a test asserts that it has a value before looking anything up. The later
 * tests settle how names match: letter case is ignored, repeats merge into their first occurrence,
 * and a copied RegFile can grow without changing the one it came from.
 */
#include <gtest/gtest.h>

#include "platform/system/RegFile.h"

namespace {

using platform::RegFile;

// The length is passed because the data holds NUL bytes, at which a QByteArray made from a bare C
// string would stop. It counts the NUL written out in the literal but not the one the language
// adds: "COM1\0" is 5.
QByteArray Bytes(const char* s, qsizetype n) {
    return QByteArray(s, n);
}

TEST(RegFile, ReadsEveryValueForm) {
    // The last value is split into two literals because a hex escape takes in all the hex digits
    // that follow it: "\xf3d" would be read as one escape, not as the byte f3 and the letter d.
    const QByteArray text =
        "REGEDIT4\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\r\n"
        "\"Port\"=\"COM1\"\r\n"
        "\"Quoted\"=\"a \\\"b\\\" c:\\\\d\"\r\n"
        "\"Empty\"=\"\"\r\n"
        "\"Count\"=dword:0000002a\r\n"
        "\"Blob\"=hex:de,ad,be,ef\r\n"
        "\"Path\"=hex(2):25,54,45,4d,50,25,00\r\n"
        "\"Long\"=hex(1):43,4f,4d,31,00,\\\r\n"
        "  78,79,00\r\n"
        "\"None\"=hex(0):\r\n"
        "@=\"default\"\r\n"
        "\"Polish\"=\"\xa3\xf3"
        "d\x9f\"\r\n";
    const auto file = RegFile::Parse(text);
    ASSERT_TRUE(file.has_value());
    const QByteArray key = "HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO";

    struct Expected {
        const char* name;
        platform::DWORD type;
        QByteArray data;
    };
    // A quoted string gains one NUL, so a "b" c:\d is 10 characters and 11 bytes once its escapes
    // are undone. dword:0000002a is stored lowest byte first, as 2a 00 00 00. Hex data is taken as
    // it stands, with no NUL added: "Long" joins 6 bytes from its first line and 2 from the
    // continued one, and hex(0) with nothing after it gives no bytes. The @ value is looked up
    // under the empty name.
    const Expected expected[] = {
        {"Port", platform::REG_SZ, Bytes("COM1\0", 5)},
        {"Quoted", platform::REG_SZ, Bytes("a \"b\" c:\\d\0", 11)},
        {"Empty", platform::REG_SZ, Bytes("\0", 1)},
        {"Count", platform::REG_DWORD, Bytes("\x2a\0\0\0", 4)},
        {"Blob", platform::REG_BINARY, Bytes("\xde\xad\xbe\xef", 4)},
        {"Path", platform::REG_EXPAND_SZ, Bytes("%TEMP%\0", 7)},
        {"Long", platform::REG_SZ, Bytes("COM1\0xy\0", 8)},
        {"None", platform::REG_NONE, QByteArray()},
        {"", platform::REG_SZ, Bytes("default\0", 8)},
        {"Polish", platform::REG_SZ,
         Bytes("\xa3\xf3"
               "d\x9f\0",
               5)},
    };
    for (const auto& e : expected) {
        const RegFile::Value* v = file->FindValue(key, e.name);
        // Stops the test before the lines below go through a null pointer.
        ASSERT_NE(v, nullptr) << e.name;
        EXPECT_EQ(v->type, e.type) << e.name;
        EXPECT_EQ(v->data, e.data) << e.name;
    }
    // Written out and read again, nothing changes.
    const auto again = RegFile::Parse(file->Serialize());
    ASSERT_TRUE(again.has_value());
    for (const auto& e : expected) {
        const RegFile::Value* v = again->FindValue(key, e.name);
        ASSERT_NE(v, nullptr) << e.name;
        EXPECT_EQ(v->type, e.type) << e.name;
        EXPECT_EQ(v->data, e.data) << e.name;
    }
}

TEST(RegFile, RejectsWhatIsNotAnExport) {
    const char* const key = "[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\n";
    // Most cases put one fault below a good header and key line, so that the rejection can be laid
    // to that fault. One bad line makes the whole parse fail; the good part before it is not
    // returned. The last case needs its length of 20 because of the NUL after the header line.
    const QByteArray cases[] = {
        "",
        "\n\n",
        "REGEDIT5\n",
        "Windows Registry Editor Version 5.00\n",
        QByteArray(key) + "\"Port\"=\"COM1\"\n",                   // no header
        "REGEDIT4\n\"Port\"=\"COM1\"\n",                           // value before any key
        "REGEDIT4\n" + QByteArray(key) + "\"Port\"=\"COM1\n",      // no closing quote
        "REGEDIT4\n" + QByteArray(key) + "\"Port\"=\"CO\\M1\"\n",  // unknown escape
        "REGEDIT4\n" + QByteArray(key) + "\"Port\"=\"COM1\" x\n",  // text after the string
        "REGEDIT4\n" + QByteArray(key) + "\"Port\"=COM1\n",
        "REGEDIT4\n" + QByteArray(key) + "\"Port\"=hex:zz\n",
        "REGEDIT4\n" + QByteArray(key) + "\"Port\"=hex:41,\n",  // dangling comma
        "REGEDIT4\n" + QByteArray(key) + "\"Port\"=hex:414\n",
        "REGEDIT4\n" + QByteArray(key) + "\"Port\"=hex(x):41\n",
        "REGEDIT4\n" + QByteArray(key) + "\"Port\"=dword:\n",
        "REGEDIT4\n" + QByteArray(key) + "\"Port\"=dword:123456789\n",
        "REGEDIT4\n" + QByteArray(key) + "\"Port\"=-\n",          // a deletion
        "REGEDIT4\n[-HKEY_LOCAL_MACHINE\\Software]\n",            // a deletion
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\\\Software]\n",           // empty key name
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\n",              // no closing bracket
        "REGEDIT4\n" + QByteArray(key) + "\"Port\"=hex:41,\\\n",  // continued past the end
        "REGEDIT4\n" + QByteArray(key) + "Port=\"COM1\"\n",
        QByteArray("REGEDIT4\n\0\xff\xfe garbage", 20),
    };
    // Tells the cases apart in a failure message, counting from 0: the dangling comma is case 11.
    int index = 0;
    for (const QByteArray& text : cases) {
        EXPECT_FALSE(RegFile::Parse(text).has_value())
            << "case " << index << ": " << text.toStdString();
        ++index;
    }
}

TEST(RegFile, WritesTheFormThatHoldsTheData) {
    struct Case {
        platform::DWORD type;
        QByteArray data;
        const char* line;
    };
    // The quoted form is expected where the data ends in its one NUL and has no line break;
    // otherwise the same type is written as hex(1). The dword form needs exactly 4 bytes: 2a 01 00
    // 00 becomes 0000012a, while 2 bytes of the same type become hex(4):01,02. Plain hex: stands
    // for REG_BINARY, and other types carry their number in brackets.
    const Case cases[] = {
        {platform::REG_SZ, Bytes("COM1\0", 5), "\"Port\"=\"COM1\""},
        {platform::REG_SZ, Bytes("\0", 1), "\"Port\"=\"\""},
        {platform::REG_SZ, Bytes("say \"hi\" C:\\\0", 13), "\"Port\"=\"say \\\"hi\\\" C:\\\\\""},
        {platform::REG_SZ,
         Bytes("\xa3\xf3"
               "d\x9f\0",
               5),
         "\"Port\"=\"\xa3\xf3"
         "d\x9f\""},
        // Data the quoted form cannot hold exactly.
        {platform::REG_SZ, Bytes("COM1\0xy\0", 8), "\"Port\"=hex(1):43,4f,4d,31,00,78,79,00"},
        {platform::REG_SZ, Bytes("COM1", 4), "\"Port\"=hex(1):43,4f,4d,31"},
        {platform::REG_SZ, Bytes("a\r\nb\0", 5), "\"Port\"=hex(1):61,0d,0a,62,00"},
        {platform::REG_SZ, QByteArray(), "\"Port\"=hex(1):"},
        {platform::REG_EXPAND_SZ, Bytes("%X%\0", 4), "\"Port\"=hex(2):25,58,25,00"},
        {platform::REG_DWORD, Bytes("\x2a\x01\0\0", 4), "\"Port\"=dword:0000012a"},
        {platform::REG_DWORD, Bytes("\x01\x02", 2), "\"Port\"=hex(4):01,02"},
        {platform::REG_BINARY, Bytes("\x00\xff", 2), "\"Port\"=hex:00,ff"},
        {7 /* a string list */, Bytes("a\0\0", 3), "\"Port\"=hex(7):61,00,00"},
    };
    for (const Case& c : cases) {
        RegFile file;
        file.SetValue("HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO", "Port", c.type, c.data);
        // Lines end in CR LF whatever the data, and a blank line closes the key's section, hence
        // the two line ends after the value.
        const QByteArray expected = QByteArray(
                                        "REGEDIT4\r\n"
                                        "\r\n"
                                        "[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\r\n") +
                                    c.line + "\r\n\r\n";
        EXPECT_EQ(file.Serialize(), expected) << c.line;
        // Reading the text back shows that the chosen form keeps both type and bytes, even for a
        // string without its NUL or a dword of the wrong size.
        const auto back = RegFile::Parse(file.Serialize());
        ASSERT_TRUE(back.has_value()) << c.line;
        const auto* v = back->FindValue("HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO", "Port");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, c.type) << c.line;
        EXPECT_EQ(v->data, c.data) << c.line;
    }
}

TEST(RegFile, NamesIgnoreCaseAndParentKeysExist) {
    // Bare LF line ends are accepted here, although Serialize writes CR LF.
    const auto file = RegFile::Parse(
        "REGEDIT4\n"
        "[hkey_local_machine\\SOFTWARE\\orvexsoft\\Vimo]\n"
        "\"PORT\"=\"COM2\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Other]\n");
    ASSERT_TRUE(file.has_value());
    const auto* v = file->FindValue("HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO", "Port");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->data, Bytes("COM2\0", 5));
    // No section names this key or the root above it; they exist because a deeper key does.
    EXPECT_TRUE(file->HasKey("HKEY_LOCAL_MACHINE\\Software"));
    EXPECT_TRUE(file->HasKey("HKEY_LOCAL_MACHINE"));
    EXPECT_FALSE(file->HasKey("HKEY_LOCAL_MACHINE\\Soft"));  // a prefix is not a parent
    EXPECT_FALSE(file->HasKey("HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO\\Deeper"));
    // The key exists but has no values, and the "PORT" of the other key must not be found through
    // it.
    EXPECT_EQ(file->FindValue("HKEY_CURRENT_USER\\Other", "Port"), nullptr);
}

TEST(RegFile, LaterValueOfTheSameNameWins) {
    const auto file = RegFile::Parse(
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"Port\"=\"COM1\"\n[HKEY_LOCAL_MACHINE\\A]\n\"port\"="
        "\"COM4\"\n");
    ASSERT_TRUE(file.has_value());
    // The two sections of the same key become one. The root above it is not listed in Keys(),
    // although HasKey would find such a parent.
    ASSERT_EQ(file->Keys().size(), 1u);
    ASSERT_EQ(file->Keys()[0].values.size(), 1u);
    EXPECT_EQ(file->Keys()[0].values[0].data, Bytes("COM4\0", 5));
}

TEST(RegFile, RepeatedNamesKeepTheirFirstPlaceAndSpellingAndTheirLastData) {
    // The third section is the first one again, in other letter case and with a closing backslash,
    // so its values go into A and not after B. "TWO" changes the type as well as the data of
    // "Two", "Three" is added at the end, and "ONE" puts 11 in the first place.
    const auto file = RegFile::Parse(
        "REGEDIT4\n"
        "[HKEY_CURRENT_USER\\A]\n"
        "\"One\"=\"1\"\n"
        "\"Two\"=\"2\"\n"
        "[HKEY_CURRENT_USER\\B]\n"
        "\"x\"=\"b\"\n"
        "[hkey_current_user\\a\\]\n"
        "\"TWO\"=dword:00000016\n"
        "\"Three\"=\"3\"\n"
        "\"ONE\"=\"11\"\n");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->Serialize(),
              "REGEDIT4\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\A]\r\n"
              "\"One\"=\"11\"\r\n"
              "\"Two\"=dword:00000016\r\n"
              "\"Three\"=\"3\"\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\B]\r\n"
              "\"x\"=\"b\"\r\n"
              "\r\n");

    // A copy has lookups of its own: what is added to it is not in the original.
    RegFile copy = *file;
    // This key is already there in other letters, so nothing is added and its spelling stays; with
    // C from the next line the count is 3.
    copy.AddKey("hkey_current_user\\b");
    copy.SetValue("HKEY_CURRENT_USER\\C", "New", platform::REG_SZ, Bytes("c\0", 2));
    copy.SetValue("HKEY_CURRENT_USER\\B", "X", platform::REG_SZ, Bytes("B\0", 2));
    ASSERT_EQ(copy.Keys().size(), 3u);
    EXPECT_EQ(copy.Keys()[1].path, "HKEY_CURRENT_USER\\B");
    ASSERT_NE(copy.FindValue("HKEY_CURRENT_USER\\c", "NEW"), nullptr);
    EXPECT_EQ(copy.FindValue("HKEY_CURRENT_USER\\B", "x")->data, Bytes("B\0", 2));
    EXPECT_EQ(file->FindValue("HKEY_CURRENT_USER\\C", "New"), nullptr);
    EXPECT_FALSE(file->HasKey("HKEY_CURRENT_USER\\C"));
    EXPECT_EQ(file->FindValue("HKEY_CURRENT_USER\\B", "x")->data, Bytes("b\0", 2));
}

}  // namespace
