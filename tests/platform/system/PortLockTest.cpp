// The lock files of serial programs around opening and closing a port, on
// simulated devices, in a lock folder of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "platform/system/Comm.h"
#include "platform/system/CommTesting.h"
#include "platform/system/PortLock.h"
#include "platform/system/PortProblem.h"
#include "platform/system/SysRootsTesting.h"
#include "tests/support/FakeSystem.h"
#include "tests/support/LockFiles.h"
#include "tools/device/SimDevice.h"

namespace {

using namespace platform;
using testsupport::PidText;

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
    QByteArray LockFile() const {
        return system.Roots().lock + '/' + testsupport::PtyLockName(dev.PortPath());
    }
    static HANDLE Open(const QByteArray& path, OpenDetails* details = nullptr) {
        return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, details);
    }
    // Who holds the port, as a refused open tells it (which gives an empty
    // lock lockFillGraceMs to be filled).
    std::optional<PortUser> Holder(qint64 lockFillGraceMs = kLockFillGraceMs) const {
        OpenDetails details;
        details.lockFillGraceMs = lockFillGraceMs;
        const HANDLE h = Open(Port(), &details);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return std::nullopt;
        }
        return WhyOpenFailed(Port(), GetLastError(), details).holder;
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
              "/run/lock/" + testsupport::PtyLockName(dev.PortPath()));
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

    OpenDetails details;
    EXPECT_EQ(Open(Port(), &details), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), EBUSY);
    const int error = GetLastError();
    EXPECT_EQ(Read(LockFile()), PidText(minicom)) << "another's lock stays";
    int exclusive = 0;
    EXPECT_EQ(::ioctl(its, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "the refused open took the program's exclusive open away";
    ::close(its);
    const PortFailure why = WhyOpenFailed(Port(), error, details);
    EXPECT_EQ(why.problem, PortProblem::InUse);
    const std::optional<PortUser> holder = why.holder;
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

// Sets the lock file's modification time ms milliseconds back.
void Age(const QByteArray& path, qint64 ms) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 then = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000 - ms;
    const timespec times[2] = {{then / 1000, (then % 1000) * 1000000},
                               {then / 1000, (then % 1000) * 1000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
}

TEST_F(PortLock, StaleLocksAreRemoved) {
    int binaryPid = int(EndedPid());
    const struct {
        const char* what;
        QByteArray bytes;
        qint64 ageMs;
    } cases[] = {
        {"its owner has ended", PidText(EndedPid()), 0},
        {"unpadded, of a program that has ended", QByteArray::number(EndedPid()), 0},
        {"a binary pid of old programs", QByteArray(reinterpret_cast<const char*>(&binaryPid), 4),
         0},
        {"this process's own, left from before", PidText(::getpid()), 0},
        {"no pid", "lock\n", 0},
        // 2^32 + 1 would name init where pids are cut to 32 bits.
        {"a pid beyond any pid", PidText(4294967297), 0},
        {"a pid below 1", PidText(-1), 0},
        {"empty, and not filled for more than a second", "", 1500},
    };
    for (const auto& c : cases) {
        Write(LockFile(), c.bytes);
        if (c.ageMs > 0) {
            Age(LockFile(), c.ageMs);
        }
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
    const sysrootstesting::UsingRoots unwritable(roots);

    const HANDLE h = Open(Port());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(Port()), INVALID_HANDLE_VALUE) << "flock keeps a second opener out";
    EXPECT_EQ(GetLastError(), EBUSY);
    EXPECT_TRUE(CloseHandle(h));
}

// A refused open leaves the lock as it was: none, or the holder's.
TEST_F(PortLock, RefusedOpenLeavesTheLockAsItWas) {
    {
        const commtesting::GivenUartType noUart(Port(), 0);
        EXPECT_EQ(Open(Port()), INVALID_HANDLE_VALUE);
        EXPECT_FALSE(QFile::exists(QFile::decodeName(LockFile())));
    }
    const HANDLE first = Open(Port());
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(Port()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(LockFile()), PidText(::getpid())) << "the first handle's lock stays";
    CloseHandle(first);
}

// A program that keeps no lock file at all (a login prompt, cat, a modem
// probe) is found by its open device, and the port is not opened beside it.
TEST_F(PortLock, HolderWithoutALockFileIsFoundAndRefusesTheOpen) {
    const qint64 pid = Run(QStringLiteral("cat-like"), QFile::decodeName(Port()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Holder().has_value(); }, 5000));
    const PortUser holder = *Holder();
    EXPECT_EQ(holder.pid, pid);
    EXPECT_EQ(holder.program, QStringLiteral("cat-like"));
    // Two openers would split the bytes between them: the port is refused.
    EXPECT_EQ(Open(Port()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), EBUSY);
    EXPECT_FALSE(QFile::exists(QFile::decodeName(LockFile()))) << "no lock is left behind";
}

// A program that makes its lock with O_EXCL and writes its pid a moment later
// keeps it: an empty lock gets a second to be filled before it counts as
// stale, and meanwhile the port counts as busy.
TEST_F(PortLock, EmptyLockFilledLateStaysTheOtherProgramsLock) {
    const qint64 other = Run(QStringLiteral("slowlock"));
    // However slowly this test runs, the lock is still being made.
    constexpr qint64 kSlowMachine = 3600 * 1000;
    OpenDetails slowMachine;
    slowMachine.lockFillGraceMs = kSlowMachine;
    Write(LockFile(), {});

    EXPECT_EQ(Open(Port(), &slowMachine), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), EBUSY);
    EXPECT_EQ(Read(LockFile()), QByteArray()) << "the lock being made stays";
    const std::optional<PortUser> unknown = Holder(kSlowMachine);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(InUseText(*unknown), QStringLiteral("in use by another program"));

    Write(LockFile(), PidText(other));
    EXPECT_EQ(Open(Port(), &slowMachine), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), EBUSY);
    EXPECT_EQ(Read(LockFile()), PidText(other));
}

// A pid above the system's pid_max names no process, whoever has that
// number cut to the width of a pid.
TEST_F(PortLock, PidAbovePidMaxIsMalformed) {
    const qint64 live = Run(QStringLiteral("minicom"));
    const struct {
        const char* what;
        qint64 pidMax;
        bool stale;
    } cases[] = {
        {"pid_max below the pid", live - 1, true},
        {"pid_max at the pid", live, false},
    };
    for (const auto& c : cases) {
        QTemporaryDir proc;
        ASSERT_TRUE(QDir().mkpath(proc.filePath(QStringLiteral("sys/kernel"))));
        Write(QFile::encodeName(proc.filePath(QStringLiteral("sys/kernel/pid_max"))),
              QByteArray::number(c.pidMax) + '\n');
        SysRoots roots = system.Roots();
        roots.proc = QFile::encodeName(proc.path());
        const sysrootstesting::UsingRoots fake(roots);

        Write(LockFile(), PidText(live));
        const HANDLE h = Open(Port());
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.stale) << c.what;
        EXPECT_EQ(Read(LockFile()), PidText(c.stale ? ::getpid() : live)) << c.what;
        CloseHandle(h);
        QFile::remove(QFile::decodeName(LockFile()));
    }
}

// The lock names the device that is opened: the path is followed once, and
// the device it led to then is opened, whatever its links say by the time
// of the open. Here the link is moved to a device another program has locked.
TEST_F(PortLock, LinkSwitchedBetweenLockAndOpenOpensTheLockedDevice) {
    device::SimDevice locked;  // minicom's
    const qint64 minicom = Run(QStringLiteral("minicom"));
    const QByteArray otherLock =
        system.Roots().lock + '/' + testsupport::PtyLockName(locked.PortPath());
    Write(otherLock, PidText(minicom));
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("ttyGPS"));
    ASSERT_TRUE(QFile::link(QFile::decodeName(Port()), link));

    const commtesting::BeforeOpen::Scope switchLink(
        commtesting::beforeOpen, [&](const QByteArray&) {
            QFile::remove(link);
            QFile::link(QString::fromStdString(locked.PortPath()), link);
        });
    const HANDLE h = Open(QFile::encodeName(link));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Read(LockFile()), PidText(::getpid()));
    EXPECT_EQ(Read(otherLock), PidText(minicom)) << "the other program's lock stays";

    // What is read comes from the device that was locked.
    COMMTIMEOUTS t{};
    t.ReadTotalTimeoutConstant = 10000;
    ASSERT_TRUE(SetCommTimeouts(h, t));
    ASSERT_TRUE(dev.Write("x"));
    char c = 0;
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, &c, 1, &n));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(c, 'x');
    CloseHandle(h);
}

// The path leading to another device at the open than when the lock was
// named (a folder on the way replaced by a link to the terminals' folder) is
// refused, and the lock taken goes. (Making a device node takes root.)
TEST_F(PortLock, PathLeadingElsewhereAtTheOpenIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making device nodes takes root";
    }
    device::SimDevice other;
    struct stat mine {};
    ASSERT_EQ(::stat(Port().constData(), &mine), 0);
    // A node of this device, named as the other device is in /dev/pts.
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.filePath(QStringLiteral("serial")));
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const QByteArray otherName =
        QFile::encodeName(QFileInfo(QString::fromStdString(other.PortPath())).fileName());
    const QByteArray node = folder + '/' + otherName;
    ASSERT_EQ(::mknod(node.constData(), S_IFCHR | 0600, mine.st_rdev), 0);
    const QByteArray nodeLock = LockFileFor(node, system.Roots().lock);

    bool replaced = false;
    const commtesting::BeforeOpen::Scope replace(commtesting::beforeOpen, [&](const QByteArray&) {
        replaced = ::rename(folder.constData(), (folder + ".old").constData()) == 0 &&
                   ::symlink("/dev/pts", folder.constData()) == 0;
    });
    const HANDLE h = Open(node);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ESTALE);
    EXPECT_EQ(WhyOpenFailed(node, GetLastError(), OpenDetails()).problem,
              PortProblem::DeviceChanged);
    EXPECT_FALSE(QFile::exists(QFile::decodeName(nodeLock))) << "the lock taken is released";
    CloseHandle(h);
}

}  // namespace
