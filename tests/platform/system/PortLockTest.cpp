// The lock files of serial programs around opening and closing a port, on
// simulated devices, in a lock folder of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "platform/system/Comm.h"
#include "platform/system/PortLock.h"
#include "tests/support/FakeSystem.h"
#include "tools/device/SimDevice.h"

namespace {

using namespace platform;

QByteArray PidText(qint64 pid) {
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

QByteArray Read(const QByteArray& path) {
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

void Write(const QByteArray& path, const QByteArray& bytes) {
    QFile f(QFile::decodeName(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A process that has ended: its pid names no one (until the system reuses it).
qint64 EndedPid() {
    QProcess p;
    p.start(QStringLiteral("true"), {});
    EXPECT_TRUE(p.waitForFinished(10000));
    return p.processId() != 0 ? p.processId() : 999999;
}

class PortLock : public ::testing::Test {
protected:
    ~PortLock() override {
        if (other_.state() != QProcess::NotRunning) {
            other_.kill();
            other_.waitForFinished(10000);
        }
    }

    QByteArray Port() const { return QByteArray::fromStdString(dev.PortPath()); }
    // LCK..pts_N: the device's path below /dev, '/' as '_'.
    QByteArray LockFile() const { return system.LockFile(Port().mid(5).replace('/', '_')); }
    static HANDLE Open(const QByteArray& path) {
        return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0);
    }

    // Another program, by the name it runs under, that runs until the test ends.
    qint64 Run(const QString& name, const QString& stdinFile = {}) {
        const QString program = bin_.filePath(name);
        EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
        if (!stdinFile.isEmpty()) {
            other_.setStandardInputFile(stdinFile);
        }
        other_.start(program, {QStringLiteral("60")});
        EXPECT_TRUE(other_.waitForStarted(10000));
        return other_.processId();
    }

    testsupport::FakeSystem system;
    device::SimDevice dev;
    QTemporaryDir bin_;
    QProcess other_;
};

TEST_F(PortLock, NameIsTheDevicesPathBelowDevAfterLinks) {
    QTemporaryDir links;
    const QByteArray link = QFile::encodeName(links.filePath(QStringLiteral("ttyGPS")));
    ASSERT_TRUE(QFile::link(QFile::decodeName(Port()), QFile::decodeName(link)));
    EXPECT_EQ(LockFileFor(Port(), "/run/lock"),
              "/run/lock/LCK.." + Port().mid(5).replace('/', '_'));
    EXPECT_TRUE(LockFileFor(Port(), "/run/lock").startsWith("/run/lock/LCK..pts_"));
    EXPECT_EQ(LockFileFor(link, "/run/lock"), LockFileFor(Port(), "/run/lock"));
    EXPECT_EQ(LockFileFor("/nonexistent/ttyUSB0", "/run/lock"), QByteArray());
}

TEST_F(PortLock, OpenTakesTheLockAndCloseReleasesIt) {
    const HANDLE h = Open(Port());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(LockFile()), PidText(::getpid()));
    struct stat st {};
    ASSERT_EQ(::stat(LockFile().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "others read whose it is";
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_FALSE(QFile::exists(QFile::decodeName(LockFile())));
}

TEST_F(PortLock, LockOfALiveProgramRefusesTheOpen) {
    const qint64 minicom = Run(QStringLiteral("minicom"));
    Write(LockFile(), PidText(minicom));
    // The program has the device open exclusively, too.
    const int its = ::open(Port().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(its, 0);
    ASSERT_EQ(::ioctl(its, TIOCEXCL), 0);

    EXPECT_EQ(Open(Port()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), EBUSY);
    EXPECT_EQ(Read(LockFile()), PidText(minicom)) << "another's lock stays";
    int exclusive = 0;
    EXPECT_EQ(::ioctl(its, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "the refused open took the program's exclusive open away";
    ::close(its);
    const std::optional<PortUser> holder = PortHolder(Port());
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, minicom);
    EXPECT_EQ(InUseText(*holder), QStringLiteral("in use by minicom, pid %1").arg(minicom));

    // Killed, minicom leaves its lock behind: stale now.
    other_.kill();
    ASSERT_TRUE(other_.waitForFinished(10000));
    const HANDLE h = Open(Port());
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(LockFile()), PidText(::getpid()));
    CloseHandle(h);
}

TEST_F(PortLock, StaleLocksAreRemoved) {
    int binaryPid = int(EndedPid());
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"its owner has ended", PidText(EndedPid())},
        {"unpadded, of a program that has ended", QByteArray::number(EndedPid())},
        {"a binary pid of old programs", QByteArray(reinterpret_cast<const char*>(&binaryPid), 4)},
        {"this process's own, left from before", PidText(::getpid())},
        {"no pid", "lock\n"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        Write(LockFile(), c.bytes);
        const HANDLE h = Open(Port());
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(Read(LockFile()), PidText(::getpid())) << c.what;
        CloseHandle(h);
        EXPECT_FALSE(QFile::exists(QFile::decodeName(LockFile()))) << c.what;
    }
}

// Where no lock file can be made, flock and TIOCEXCL go on alone.
TEST_F(PortLock, WithoutAWritableLockFolderTheOpenGoesOn) {
    QTemporaryDir dir;
    Write(QFile::encodeName(dir.filePath(QStringLiteral("plain"))), {});
    SysRoots roots = system.Roots();
    roots.lock = QFile::encodeName(dir.filePath(QStringLiteral("plain/lock")));
    const RootsOverride unwritable(roots);

    const HANDLE h = Open(Port());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(Port()), INVALID_HANDLE_VALUE) << "flock keeps a second opener out";
    EXPECT_EQ(GetLastError(), EBUSY);
    EXPECT_TRUE(CloseHandle(h));
}

// A refused open leaves the lock as it was: none, or the holder's.
TEST_F(PortLock, RefusedOpenLeavesTheLockAsItWas) {
    {
        const UartTypeOverride noUart(Port(), 0);
        EXPECT_EQ(Open(Port()), INVALID_HANDLE_VALUE);
        EXPECT_FALSE(QFile::exists(QFile::decodeName(LockFile())));
    }
    const HANDLE first = Open(Port());
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(Port()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(LockFile()), PidText(::getpid())) << "the first handle's lock stays";
    CloseHandle(first);
}

// A program that keeps no lock file at all is found in /proc.
TEST_F(PortLock, HolderWithoutALockFileIsFoundByItsOpenDevice) {
    const qint64 pid = Run(QStringLiteral("cat-like"), QFile::decodeName(Port()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return PortHolder(Port()).has_value(); }, 5000));
    const PortUser holder = *PortHolder(Port());
    EXPECT_EQ(holder.pid, pid);
    EXPECT_EQ(holder.program, QStringLiteral("cat-like"));
}

}  // namespace
