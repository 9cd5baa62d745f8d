#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "platform/system/SmallFile.h"

namespace {

using platform::ReadSmallFile;
using State = platform::SmallFile::State;

TEST(SmallFile, ReadsOnlyWholeRegularFilesWithinTheLimit) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ports"));
    auto put = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const struct {
        const char* what;
        std::function<void()> make;
        State state;
        QByteArray bytes;
    } cases[] = {
        {"a file", [&] { put("COM1=/dev/ttyUSB0\n"); }, State::Read, "COM1=/dev/ttyUSB0\n"},
        {"an empty file", [&] { put(""); }, State::Read, ""},
        {"exactly the limit", [&] { put(QByteArray(100, 'x')); }, State::Read,
         QByteArray(100, 'x')},
        {"over the limit", [&] { put(QByteArray(101, 'x')); }, State::TooLarge, {}},
        {"nothing", [] {}, State::Missing, {}},
        {"a folder", [&] { QDir().mkpath(path); }, State::NotRegular, {}},
        // Opening a fifo for reading would wait for a writer.
        {"a fifo",
         [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         State::NotRegular,
         {}},
        {"a device", [&] { ASSERT_TRUE(QFile::link("/dev/zero", path)); }, State::NotRegular, {}},
        // Its size says 0 bytes, and it holds more: as a file written in
        // place while it is read.
        {"a file that does not hold what its size says",
         [&] { ASSERT_TRUE(QFile::link("/proc/self/status", path)); },
         State::Changing,
         {}},
    };
    for (const auto& c : cases) {
        QFile::remove(path);
        QDir(path).removeRecursively();
        c.make();
        const platform::SmallFile read = ReadSmallFile(path, 100);
        EXPECT_EQ(read.state, c.state) << c.what;
        EXPECT_EQ(read.bytes, c.bytes) << c.what;
        EXPECT_EQ(read.Ok(), c.state == State::Read) << c.what;
        EXPECT_EQ(read.Problem().isEmpty(), c.state == State::Read) << c.what;
    }
}

// Files whose size says nothing: what the kernel writes as they are read, and
// lock files in a folder anyone may write to.
TEST(SmallFile, FirstBytesNeitherWaitNorFollowALinkAtTheEnd) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("LCK..ttyUSB0")));
    const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("elsewhere")));
    auto put = [](const QByteArray& where, const QByteArray& bytes) {
        QFile f(QFile::decodeName(where));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const struct {
        const char* what;
        std::function<void()> make;
        QByteArray bytes;
        int error;
    } cases[] = {
        {"a lock file", [&] { put(path, "      1234\n"); }, "      1234\n", 0},
        {"a long file gives its start", [&] { put(path, QByteArray(300, 'p')); },
         QByteArray(256, 'p'), 0},
        {"an empty file", [&] { put(path, ""); }, "", 0},
        {"nothing", [] {}, "", ENOENT},
        // A lock file planted as a link must not lead the reading elsewhere.
        {"a symbolic link",
         [&] {
             put(target, "      1234\n");
             ASSERT_EQ(::symlink(target.constData(), path.constData()), 0);
         },
         "", ELOOP},
        // With no writer, a blocking open would wait for one.
        {"a fifo", [&] { ASSERT_EQ(::mkfifo(path.constData(), 0600), 0); }, "", 0},
    };
    for (const auto& c : cases) {
        ::unlink(path.constData());
        c.make();
        int error = -1;
        EXPECT_EQ(platform::ReadFirstBytes(path, &error), c.bytes) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    // Its size says 0 bytes; it holds the program's name.
    EXPECT_EQ(
        platform::ReadFirstBytes("/proc/self/comm").trimmed(),
        QFile::encodeName(QFileInfo(QCoreApplication::applicationFilePath()).fileName()).left(15));
}

// Another program rewrites the file in place, at the same size, over and over:
// a read may come out whole or be reported as changing, never half of one
// and half of the other.
TEST(SmallFile, FileRewrittenInPlaceWhileReadIsNeverTakenTorn) {
    struct Folder {
        const char* what;
        QString parent;  // empty: the usual temporary folder
    };
    std::vector<Folder> folders = {{"the usual temporary folder", QString()}};
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        folders.push_back({"a memory file system", QStringLiteral("/dev/shm")});
    }
    for (const Folder& folder : folders) {
        for (const qsizetype size : {qsizetype(4096), qsizetype(1 << 20)}) {
            QTemporaryDir dir =
                folder.parent.isEmpty()
                    ? QTemporaryDir()
                    : QTemporaryDir(folder.parent + QStringLiteral("/konsola-XXXXXX"));
            ASSERT_TRUE(dir.isValid()) << folder.what;
            const QString path = dir.filePath(QStringLiteral("registry.reg"));
            const QByteArray one(size, 'a');
            const QByteArray other(size, 'b');
            const int fd = ::open(QFile::encodeName(path).constData(),
                                  O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, one.constData(), std::size_t(size)), ssize_t(size));

            const pid_t writer = ::fork();
            ASSERT_GE(writer, 0);
            if (writer == 0) {
                // A short rest after each pair, as a program that writes
                // its file again and again has: without it, on a quiet
                // machine with a core for each, every read may find the
                // file changing and none shows what a whole read is.
                for (;;) {
                    (void)!::pwrite(fd, other.constData(), std::size_t(size), 0);
                    (void)!::pwrite(fd, one.constData(), std::size_t(size), 0);
                    ::usleep(200);
                }
            }
            int whole = 0;
            int torn = 0;
            // At least 60 reads, and more until one has come out whole.
            for (int i = 0; i < 60 || (whole == 0 && i < 5000); ++i) {
                const platform::SmallFile read = ReadSmallFile(path, 1 << 20);
                if (read.Ok()) {
                    ++whole;
                    torn += read.bytes != one && read.bytes != other ? 1 : 0;
                } else {
                    ASSERT_EQ(read.state, State::Changing) << folder.what;
                }
            }
            ::kill(writer, SIGKILL);
            ::waitpid(writer, nullptr, 0);
            ::close(fd);

            EXPECT_EQ(torn, 0) << folder.what << ", " << size << " bytes, of " << whole
                               << " whole reads";
            EXPECT_GT(whole, 0) << folder.what << ", " << size << " bytes";
        }
    }
}

}  // namespace
