/*
 * Checks how a serial port setting is read from and written to `registry.reg`, a text store in
 * registry export format. Read folds both ways a read can end, bytes or an exception, into one
 * Outcome, so tables and single tests compare them alike. The calls under test take no path, so a
 * TempConfig has to be alive before the first of them. Writes are judged by the file's exact bytes
 * as well as by the value read back. Where a second process or another account is needed, Helper
 * runs a separate program and its printed answer is compared.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <optional>

#include "platform/system/Exception.h"
#include "serial/PortSetting.h"
#include "tests/serial/SerialTestSupport.h"
#include "tests/support/FileSizeLimit.h"

namespace {

using testsupport::TempConfig;

// Also the exact start of a newly written store, so the write tests compare whole files against
// it; a changed line end or key spelling here fails them.
const QByteArray kHeader = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\r\n";

// The result of a read: the text, or the message it raised.
struct Outcome {
    QByteArray value;
    // Empty means that the read succeeded, even when the value is empty too.
    QString error;
    bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Outcome.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << (o.error.isEmpty() ? "value \"" + o.value.toStdString() + "\""
                              : "error \"" + o.error.toStdString() + "\"");
}

Outcome Read(const QByteArray& name = "Port") {
    try {
        return {serial::ReadPortSetting(name), {}};
    } catch (const platform::Exception& e) {
        return {{}, e.Message()};
    }
}

Outcome Value(const QByteArray& v) {
    return {v, {}};
}
Outcome Error(const char* message) {
    return {{}, QString::fromUtf8(message)};
}

TEST(ReadPortSetting, StoredValueCases) {
    struct Case {
        const char* what;
        std::optional<QByteArray> file;  // nothing: no store at all
        const char* name;
        Outcome expected;
    };
    // The hex cases spell out the stored bytes: 43,4f,4d,31,00,78,79,7a,00 is "COM1", a zero,
    // "xyz", a zero, and the value ends at the first zero. A wrong type raises an error, while a
    // missing or damaged store reads as empty. The junk case passes its length because its text
    // begins with a zero byte, where a plain C string would end.
    const Case cases[] = {
        {"no store", std::nullopt, "Port", Value("")},
        {"missing key",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"Port\"=\"COM2\"\r\n", "Port",
         Value("")},
        {"same key under another root",
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Orvexsoft\\VIMO]\r\n\"Port\"=\"COM2\"\r\n",
         "Port", Value("")},
        {"missing value", kHeader + "\"Other\"=\"COM2\"\r\n", "Port", Value("")},
        {"empty", kHeader + "\"Port\"=\"\"\r\n", "Port", Value("")},
        {"COM3", kHeader + "\"Port\"=\"COM3\"\r\n", "Port", Value("COM3")},
        {"COM1, zero byte, more", kHeader + "\"Port\"=hex(1):43,4f,4d,31,00,78,79,7a,00\r\n",
         "Port", Value("COM1")},
        {"string without its zero byte", kHeader + "\"Port\"=hex(1):43,4f,4d,32\r\n", "Port",
         Value("COM2")},
        {"no data at all", kHeader + "\"Port\"=hex(1):\r\n", "Port", Value("")},
        {"typed text kept as typed", kHeader + "\"Port\"=\"com7\"\r\n", "Port", Value("com7")},
        {"Windows-1250 bytes",
         kHeader + "\"Port\"=\"\xa3\xf3"
                   "d\x9f\"\r\n",
         "Port",
         Value("\xa3\xf3"
               "d\x9f")},
        {"names in another case",
         "REGEDIT4\r\n[hkey_local_machine\\SOFTWARE\\orvexsoft\\vimo]\r\n\"PORT\"=\"COM4\"\r\n",
         "Port", Value("COM4")},
        {"expandable string, not expanded", kHeader + "\"Port\"=hex(2):25,50,4f,52,54,25,00\r\n",
         "Port", Value("%PORT%")},
        {"a number", kHeader + "\"Port\"=dword:00000003\r\n", "Port",
         Error("Invalid data type for 'Port'")},
        {"binary", kHeader + "\"Port\"=hex:43,4f,4d,31,00\r\n", "Port",
         Error("Invalid data type for 'Port'")},
        {"multi-string", kHeader + "\"Port\"=hex(7):43,00,00\r\n", "Port",
         Error("Invalid data type for 'Port'")},
        {"the name in the message", kHeader + "\"Baud\"=dword:00002580\r\n", "Baud",
         Error("Invalid data type for 'Baud'")},
        {"corrupt file", kHeader + "\"Port\"=\"COM1", "Port", Value("")},
        {"binary junk", QByteArray("\x00\x01\xfe\xff REGEDIT4 \"Port\"=\"COM1\"", 26), "Port",
         Value("")},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so that "no store" cannot find the file of an earlier one.
        TempConfig config;
        if (c.file) {
            config.Put("registry.reg", *c.file);
        }
        const QByteArray before = config.Get("registry.reg");
        EXPECT_EQ(Read(c.name), c.expected) << c.what;
        EXPECT_EQ(config.Get("registry.reg"), before) << c.what << ": reading changed the store";
    }
}

TEST(WritePortSetting, StoresTheTextUnchangedAndReadsItBack) {
    struct Case {
        QByteArray value;
        QByteArray line;
    };
    // Backslashes and quotes are escaped with a backslash: C:\"port" is stored as C:\\\"port\". A
    // tab turns the whole value into hex with a closing zero byte. The Windows-1250 literal is
    // split before its "d", which would otherwise be taken as another digit of the \xf3 escape.
    const Case cases[] = {
        {"COM2", "\"Port\"=\"COM2\""},
        {"COM7", "\"Port\"=\"COM7\""},
        {"com1", "\"Port\"=\"com1\""},
        {"", "\"Port\"=\"\""},
        {"C:\\\"port\"", "\"Port\"=\"C:\\\\\\\"port\\\"\""},
        {"\xa3\xf3"
         "d\x9f",
         "\"Port\"=\"\xa3\xf3"
         "d\x9f\""},
        {"tab\there", "\"Port\"=hex(1):74,61,62,09,68,65,72,65,00"},
    };
    for (const Case& c : cases) {
        TempConfig config;
        QDir(config.Dir()).removeRecursively();  // neither the folder nor the key exists yet
        serial::WritePortSetting(c.value);
        EXPECT_EQ(config.Get("registry.reg"), kHeader + c.line + "\r\n\r\n") << c.value.constData();
        EXPECT_EQ(Read(), Value(c.value)) << c.value.constData();
    }
}

TEST(WritePortSetting, UnwritableStoreRaisesAndKeepsTheOldValue) {
    TempConfig config;
    config.MoveBelowAPlainFile();  // a store that cannot even be made
    try {
        serial::WritePortSetting("COM2");
        ADD_FAILURE() << "no error";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Failed to set data for 'Port'"));
    }
    // A store that cannot be made raises on writing, yet reads as empty without an error.
    EXPECT_EQ(Read(), Value(""));
}

TEST(WritePortSetting, WriteThatFailsPartWayKeepsTheOldValue) {
    TempConfig config;
    serial::WritePortSetting("COM1");
    // The file-size limit makes the new file's write fail, as a full disk would.
    QString message;
    {
        // The header alone is longer than 30 bytes, so no complete store fits. The inner block
        // ends the limit before the value is read back.
        samples::FileSizeLimit limit(30);
        ASSERT_TRUE(limit.Set());
        try {
            serial::WritePortSetting("COM2");
        } catch (const platform::Exception& e) {
            message = e.Message();
        }
    }
    // The message stays empty if nothing was raised, so this also catches a write that wrongly
    // succeeds.
    EXPECT_EQ(message, QStringLiteral("Failed to set data for 'Port'"));
    EXPECT_EQ(Read(), Value("COM1"));
}

// Runs the helper program; returns its first output line.
QByteArray Helper(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(KONSOLA_SERIAL_HELPER), args);
    EXPECT_TRUE(p.waitForFinished(30000));
    // All of the output is returned, trimmed at both ends, so a comparison fails if the helper
    // prints anything more.
    return p.readAllStandardOutput().trimmed();
}

// An account that may read the store but not write it.
TEST(PortSettingRights, ReadingNeedsOnlyReadRightsAndWritingFailsCleanly) {
    TempConfig config;
    serial::WritePortSetting("COM3");
    const QByteArray before = config.Get("registry.reg");
    // The helper prints the value in hex: "COM3" comes back as value:434f4d33.
    const QByteArray com3 = "value:" + QByteArray("COM3").toHex();
    if (::geteuid() == 0) {
        // Root may write anything; the helper gives its rights up instead.
        ASSERT_EQ(::chmod(QFile::encodeName(config.Root()).constData(), 0755), 0);
        // Mode 0755 lets the other account enter the folder and read, but not create or replace
        // anything in it.
        EXPECT_EQ(Helper({"read-setting", "--as-nobody"}), com3);
        EXPECT_EQ(Helper({"write-setting", "COM4", "1", "--as-nobody"}),
                  "error:Failed to set data for 'Port'");
        // Unreadable to that account: no value, no error.
        ASSERT_EQ(::chmod(QFile::encodeName(config.Path("registry.reg")).constData(), 0600), 0);
        EXPECT_EQ(Helper({"read-setting", "--as-nobody"}), "value:");
    } else {
        const QByteArray dir = QFile::encodeName(config.Dir());
        ASSERT_EQ(::chmod(QFile::encodeName(config.Path("registry.reg")).constData(), 0444), 0);
        // The file's mode alone would not stop a new file from being renamed over it; that takes
        // write rights on the folder. They are given back afterwards, as entries cannot be deleted
        // without them.
        ASSERT_EQ(::chmod(dir.constData(), 0555), 0);
        EXPECT_EQ(Read(), Value("COM3"));
        try {
            serial::WritePortSetting("COM4");
            ADD_FAILURE() << "no error";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Failed to set data for 'Port'"));
        }
        ::chmod(dir.constData(), 0755);
    }
    EXPECT_EQ(config.Get("registry.reg"), before);
}

TEST(PortSettingConcurrency, TwoInstancesWritingAtOnceNeverCorruptTheStore) {
    TempConfig config;
    // Gives reads a valid value before either writer has stored its own. Empty is not accepted
    // below, so a store that is briefly absent or half written fails the test.
    serial::WritePortSetting("COM3");
    QProcess first;
    QProcess second;
    first.start(QStringLiteral(KONSOLA_SERIAL_HELPER), {"write-setting", "COM1", "40"});
    second.start(QStringLiteral(KONSOLA_SERIAL_HELPER), {"write-setting", "COM2", "40"});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(second.waitForStarted());
    int reads = 0;
    while (first.state() != QProcess::NotRunning || second.state() != QProcess::NotRunning) {
        const Outcome o = Read();
        EXPECT_TRUE(o == Value("COM1") || o == Value("COM2") || o == Value("COM3"))
            << "read " << reads << ": " << o.value.constData() << o.error.toStdString();
        ++reads;
        // Besides pausing for up to a millisecond, this lets QProcess notice the exit: no event
        // loop runs here, so state() would not change without it.
        first.waitForFinished(1);
        second.waitForFinished(1);
    }
    EXPECT_EQ(first.readAllStandardOutput().trimmed(), "written");
    EXPECT_EQ(second.readAllStandardOutput().trimmed(), "written");
    const Outcome last = Read();
    EXPECT_TRUE(last == Value("COM1") || last == Value("COM2")) << last.value.constData();
    // The whole file must be one writer's result, with no mixed or leftover bytes.
    EXPECT_TRUE(config.Get("registry.reg") == kHeader + "\"Port\"=\"COM1\"\r\n\r\n" ||
                config.Get("registry.reg") == kHeader + "\"Port\"=\"COM2\"\r\n\r\n");
    // Without a single read during the writing, the loop would have proved nothing.
    EXPECT_GT(reads, 0);
}

}  // namespace
