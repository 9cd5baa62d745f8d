/*
 * Runs TRegistry against a real registry.reg in a temporary settings folder. A test chooses a
 * root, opens a key below it and then queries or sets values; calls made with no key open fail
 * with ERROR_INVALID_HANDLE. What was written is checked in the file's own bytes, through RegFile,
 * or through a second accessor with read rights. The remaining tests cover damaged or changing
 * files, a write that fails half-way, and several writers at once, where the store must keep its
 * earlier content or be set aside whole.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/system/Registry.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempConfig.h"

namespace {

using namespace platform;

// The leading backslash makes the path start at the root and not at the key that is open; the one
// at the end is accepted and makes no difference to the key found. The next constant names the
// same key as the file does, with its root.
const QByteArray kKey = "\\Software\\Orvexsoft\\VIMO\\";
const QByteArray kFullKey = "HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO";

// A settings folder of the test's own, not yet made.
class RegistryTest : public ::testing::Test {
public:
    // The helpers are public because the case tables below hold functions that reach them through
    // a plain RegistryTest reference, which protected members would not allow from a derived test
    // class.
    QString Path(const char* name) const { return config_.Path(name); }
    void Put(const char* name, const QByteArray& bytes) { config_.Put(name, bytes); }
    QByteArray Get(const char* name) const { return config_.Get(name); }
    static LONG SetString(TRegistry& reg, const QByteArray& name, const QByteArray& text) {
        // The NUL is part of the stored data and is counted in the size, so "COM1" is passed as 5
        // bytes. Without it the value would be written in hex form and not quoted.
        QByteArray data = text + '\0';
        return reg.SetValueEx(name, REG_SZ, reinterpret_cast<const BYTE*>(data.constData()),
                              DWORD(data.size()));
    }
    // Asks twice: first with no buffer, to learn the size, then with a buffer of that size. The
    // two failures give different marks, so a test can tell a value that could not be found from
    // one that could not be fetched. The NUL of a string is left in the result.
    static QByteArray GetData(TRegistry& reg, const QByteArray& name) {
        DWORD size = 0;
        if (reg.QueryValueEx(name, nullptr, nullptr, &size) != ERROR_SUCCESS) {
            return "<none>";
        }
        QByteArray data(size, '\0');
        if (reg.QueryValueEx(name, nullptr, reinterpret_cast<BYTE*>(data.data()), &size) !=
            ERROR_SUCCESS) {
            return "<failed>";
        }
        return data;
    }

    // Google Test builds a new fixture object for each test, so no store is carried over from one
    // test to the next.
    testsupport::TempConfig config_{false};
};

TEST_F(RegistryTest, CreatingTheKeyWritesARegistryExport) {
    ASSERT_FALSE(QDir(config_.Dir()).exists());
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Asking to create the key makes the missing folder too, as the check above shows it was not
    // there.
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    ASSERT_EQ(SetString(reg, "Port", "COM1"), ERROR_SUCCESS);
    EXPECT_EQ(Get("registry.reg"),
              "REGEDIT4\r\n"
              "\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\r\n"
              "\"Port\"=\"COM1\"\r\n"
              "\r\n");
    // No temporary file is left behind, only the writers' lock.
    EXPECT_EQ(QDir(config_.Dir()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".lock", "registry.reg"}));

    // A separate accessor with read rights shows that the value can be found without the one that
    // wrote it.
    TRegistry reader(KEY_READ);
    reader.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reader.OpenKey(kKey, false));
    EXPECT_EQ(GetData(reader, "Port"), QByteArray("COM1\0", 5));
}

TEST_F(RegistryTest, OpensKeysAbsoluteOrRelativeUnderItsRoot) {
    Put("registry.reg",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\n\"Port\"=\"COM2\"\n");
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // The file has no section for this key; it can be opened because a deeper key implies it.
    ASSERT_TRUE(reg.OpenKey("\\Software", false));
    ASSERT_TRUE(reg.OpenKey("Orvexsoft\\VIMO\\", false));  // relative to the open key
    EXPECT_EQ(GetData(reg, "Port"), QByteArray("COM2\0", 5));
    // The key opened is the one the file names in full: a value written
    // there joins its section.
    ASSERT_EQ(SetString(reg, "Baud", "9600"), ERROR_SUCCESS);
    // The whole file is written anew, so the LF line ends put there above come back as CR LF. The
    // new value follows the old one in the same section.
    EXPECT_EQ(Get("registry.reg"),
              "REGEDIT4\r\n"
              "\r\n"
              "[" +
                  kFullKey +
                  "]\r\n"
                  "\"Port\"=\"COM2\"\r\n"
                  "\"Baud\"=\"9600\"\r\n"
                  "\r\n");

    // A key that is not there: then no key is open.
    EXPECT_FALSE(reg.OpenKey("\\Software\\Missing", false));
    DWORD size = 0;
    // The failed open also closed the key that was open before, so "Port" can no longer be reached
    // through it.
    EXPECT_EQ(reg.QueryValueEx("Port", nullptr, nullptr, &size), ERROR_INVALID_HANDLE);

    // The file holds this path under the other root only, so the root must take part in the
    // search.
    reg.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_FALSE(reg.OpenKey(kKey, false));
}

TEST_F(RegistryTest, QueriesSizeTypeAndData) {
    Put("registry.reg",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\n\"Port\"=\"COM3\"\n"
        "\"Number\"=dword:00000003\n");
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // A value that is no type used here, so the check for REG_SZ below passes only if the query
    // has set it.
    DWORD type = 99;
    DWORD size = 0;
    EXPECT_EQ(reg.QueryValueEx("Port", &type, nullptr, &size),
              ERROR_INVALID_HANDLE);  // no open key
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    ASSERT_EQ(reg.QueryValueEx("Port", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 5u);

    char small[3];
    // The size goes in as the room in the buffer and comes out as the size of the data: 3 in, 5
    // out. A caller can therefore make a larger buffer and ask again.
    size = sizeof small;
    EXPECT_EQ(reg.QueryValueEx("Port", &type, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);

    // With no buffer the size passed in, still 5 from the query before, does not matter; it is
    // replaced by the 4 bytes of a dword.
    ASSERT_EQ(reg.QueryValueEx("Number", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(reg.QueryValueEx("Missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ReadRightsNeitherCreateNorWrite) {
    TRegistry reader(KEY_READ);
    reader.SetRootKey(HKEY_LOCAL_MACHINE);
    // The create flag does not outweigh read rights: the open fails and no file appears.
    EXPECT_FALSE(reader.OpenKey(kKey, true));
    EXPECT_FALSE(QFile::exists(Path("registry.reg")));

    const QByteArray text =
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\n\"Port\"=\"COM1\"\n";
    Put("registry.reg", text);
    // The same call succeeds once the key exists, since there is nothing to create.
    ASSERT_TRUE(reader.OpenKey(kKey, true));
    EXPECT_EQ(SetString(reader, "Port", "COM2"), ERROR_ACCESS_DENIED);
    // The comparison is byte for byte: the refused write did not even rewrite the file in its
    // usual form, with CR LF.
    EXPECT_EQ(Get("registry.reg"), text);
}

TEST_F(RegistryTest, StoreThatCannotBeCreatedRefusesWriting) {
    config_.MoveBelowAPlainFile();

    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.OpenKey(kKey, true));
    // The open failed, so there is no key to write to, and the error is the one for a missing key,
    // not for a failed write.
    EXPECT_EQ(SetString(reg, "Port", "COM1"), ERROR_INVALID_HANDLE);
    TRegistry reader(KEY_READ);
    reader.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reader.OpenKey(kKey, false));
}

TEST_F(RegistryTest, UnusableFilesReadAsAnEmptyStore) {
    struct Case {
        const char* what;
        std::function<void(RegistryTest&)> make;
    };
    // Parsing would reject the first four. The last two are not regular files: with no writer at
    // the other end, a blocking open of the fifo would hang the test.
    const Case cases[] = {
        {"binary junk",
         [](RegistryTest& t) { t.Put("registry.reg", QByteArray("\x00\xff\xfe\x01garbage", 11)); }},
        {"cut short",
         [](RegistryTest& t) {
             t.Put("registry.reg",
                   "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\n\"Port\"=\"CO");
         }},
        {"empty file", [](RegistryTest& t) { t.Put("registry.reg", ""); }},
        {"endless line", [](RegistryTest& t) { t.Put("registry.reg", QByteArray(3 << 20, 'a')); }},
        {"a folder", [](RegistryTest& t) { QDir().mkpath(t.Path("registry.reg")); }},
        {"a fifo",
         [](RegistryTest& t) {
             QDir().mkpath(t.config_.Dir());
             ASSERT_EQ(::mkfifo(QFile::encodeName(t.Path("registry.reg")).constData(), 0644), 0);
         }},
    };
    for (const Case& c : cases) {
        // A case may leave a folder or a fifo under the store's name, and the next one could not
        // put its file there.
        QDir(config_.Dir()).removeRecursively();
        c.make(*this);
        TRegistry reader(KEY_READ);
        reader.SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_FALSE(reader.OpenKey(kKey, false)) << c.what;
        EXPECT_EQ(GetData(reader, "Port"), "<none>") << c.what;
    }
}

TEST_F(RegistryTest, WritingOverACorruptStoreKeepsTheWholeFileAside) {
    // This text is a well-formed export whose fault is its length. The loop stops at the first
    // size above 1048576 bytes, and the size so far goes into the value's name, so no two names
    // are the same.
    QByteArray oversized = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\r\n";
    while (oversized.size() <= (1 << 20)) {
        oversized += "\"Note" + QByteArray::number(oversized.size()) + "\"=\"a long remark\"\r\n";
    }
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"cut short", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\n\"Port\"=\"CO"},
        {"over a mebibyte", oversized},
    };
    for (const auto& c : cases) {
        QDir(config_.Dir()).removeRecursively();
        Put("registry.reg", c.text);
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(kKey, true)) << c.what;
        ASSERT_EQ(SetString(reg, "Port", "COM4"), ERROR_SUCCESS) << c.what;
        // Compared inside EXPECT_TRUE so that a failure does not print a megabyte of text. The
        // copy must equal the old file in full, also where the file is longer than the store will
        // read.
        EXPECT_TRUE(Get("registry.reg.bad") == c.text) << c.what;
        TRegistry reader(KEY_READ);
        reader.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reader.OpenKey(kKey, false)) << c.what;
        EXPECT_EQ(GetData(reader, "Port"), QByteArray("COM4\0", 5)) << c.what;
    }
}

// A file whose content does not stay what its size says (as one written in
// place while it is read): /proc files say 0 bytes and hold more.
TEST_F(RegistryTest, StoreThatChangesWhileReadIsNeitherUsedNorOverwritten) {
    QDir().mkpath(config_.Dir());
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/status"), Path("registry.reg")));
    TRegistry reader(KEY_READ);
    reader.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reader.OpenKey(kKey, false));
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Unlike a corrupt store, one that is changing may be sound in a moment, so even an open that
    // may create the key fails. The link must still be in place, and nothing may have been set
    // aside.
    EXPECT_FALSE(reg.OpenKey(kKey, true));
    EXPECT_TRUE(QFileInfo(Path("registry.reg")).isSymLink());
    EXPECT_FALSE(QFile::exists(Path("registry.reg.bad")));
}

TEST_F(RegistryTest, WritingKeepsEveryOtherKeyAndValue) {
    Put("registry.reg",
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Mine]\n\"A\"=hex:01,02\n\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\n\"Port\"=\"COM1\"\n\"Other\"=dword:"
        "00000007\n");
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    ASSERT_EQ(SetString(reg, "Port", "COM2"), ERROR_SUCCESS);

    // The file is parsed, not compared as text, because the test is about what survives and not
    // about its layout: the other root's key, the other value and its type.
    const auto file = RegFile::Parse(Get("registry.reg"));
    ASSERT_TRUE(file.has_value());
    ASSERT_NE(file->FindValue("HKEY_CURRENT_USER\\Mine", "A"), nullptr);
    EXPECT_EQ(file->FindValue("HKEY_CURRENT_USER\\Mine", "A")->data, QByteArray("\x01\x02"));
    ASSERT_NE(file->FindValue(kFullKey, "Other"), nullptr);
    EXPECT_EQ(file->FindValue(kFullKey, "Other")->type, REG_DWORD);
    EXPECT_EQ(file->FindValue(kFullKey, "Port")->data, QByteArray("COM2\0", 5));
}

// A disk that fills up mid-write: the file-size limit makes the write fail
// part-way, as a full disk would.
TEST_F(RegistryTest, FailedWriteLeavesTheStoreAsItWas) {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    ASSERT_EQ(SetString(reg, "Port", "COM1"), ERROR_SUCCESS);
    const QByteArray before = Get("registry.reg");

    LONG result = ERROR_SUCCESS;
    {
        samples::FileSizeLimit limit(40);
        ASSERT_TRUE(limit.Set());
        result = SetString(reg, "Port", "COM2 and a long tail that does not fit");
    }

    EXPECT_EQ(result, ERROR_WRITE_FAULT);
    EXPECT_EQ(Get("registry.reg"), before);
    // The unfinished file must be gone too, not just kept out of the store's place.
    EXPECT_EQ(QDir(config_.Dir()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".lock", "registry.reg"}));
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothingAndReadersNeverSeeAHalfFile) {
    {
        // The seed is written before the threads start; otherwise the reader could count a store
        // that is not there yet as a bad read.
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        ASSERT_EQ(SetString(reg, "Seed", "seed"), ERROR_SUCCESS);
    }
    constexpr int kWriters = 3;
    constexpr int kWrites = 15;
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done.load()) {
            TRegistry r(KEY_READ);
            r.SetRootKey(HKEY_LOCAL_MACHINE);
            // No writer touches "Seed", so a failed open or any other content means that the
            // reader met a store that was missing, incomplete or damaged.
            if (!r.OpenKey(kKey, false) || GetData(r, "Seed") != QByteArray("seed\0", 5)) {
                badReads.fetch_add(1);
            }
            reads.fetch_add(1);
        }
    });
    std::vector<std::thread> writers;
    std::atomic<int> failedWrites{0};
    for (int w = 0; w < kWriters; ++w) {
        // The number is copied because the loop goes on changing its variable while the thread
        // runs; the counters are shared by reference and are atomic.
        writers.emplace_back([&, w] {
            for (int i = 0; i < kWrites; ++i) {
                TRegistry r;  // each writer has its own accessor, as another process would
                r.SetRootKey(HKEY_LOCAL_MACHINE);
                // Each writer sets a name of its own, W0 to W2, with a full read and rewrite of
                // the shared file. If two of them started from the same content, the later one
                // would drop what the other had just written.
                if (!r.OpenKey(kKey, true) ||
                    SetString(r, "W" + QByteArray::number(w), "v" + QByteArray::number(i)) !=
                        ERROR_SUCCESS) {
                    failedWrites.fetch_add(1);
                }
            }
        });
    }
    for (auto& t : writers) {
        t.join();
    }
    // However busy the machine, the reader has had its turn before it stops.
    for (int i = 0; i < 30000 && reads.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Must come before the join, since the reader's loop ends on this flag alone.
    done.store(true);
    reader.join();

    EXPECT_EQ(failedWrites.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(badReads.load(), 0) << "of " << reads.load() << " reads";
    TRegistry r(KEY_READ);
    r.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(r.OpenKey(kKey, false));
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(GetData(r, "W" + QByteArray::number(w)),
                  "v" + QByteArray::number(kWrites - 1) + '\0');
    }
}

}  // namespace
