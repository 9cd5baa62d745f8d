// Which devices are serial ports, and who else has one open, in a sysfs and a
// procfs of the test's own, and among this machine's processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <map>
#include <vector>

#include "platform/system/PortUsers.h"
#include "platform/system/SerialDevices.h"
#include "platform/system/SysRoots.h"
#include "platform/system/SysRootsTesting.h"
#include "tests/support/BindFs.h"
#include "tests/support/FakeSystem.h"
#include "tests/support/OtherUsers.h"
#include "tools/device/SimDevice.h"

namespace {

using namespace platform;

void Put(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void Link(const QString& target, const QString& link) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
    ASSERT_TRUE(QFile::link(target, link));
}

// sysfs lists a character device under /sys/dev/char/MAJ:MIN, a link to its
// device folder, whose `subsystem` link names its class.
TEST(SerialPortDevice, TtysAndPseudoTerminalsButNotTheOpenersOwnTerminals) {
    testsupport::FakeSystem system;
    const QString sys = QFile::decodeName(system.Roots().sys);
    auto entry = [&](const char* number, const char* cls, const char* name) {
        const QString device = sys + "/devices/virtual/" + cls + '/' + name;
        Link(sys + "/class/" + cls, device + "/subsystem");
        Link(device, sys + "/dev/char/" + number);
    };
    entry("4:64", "tty", "ttyS0");
    entry("188:0", "tty", "ttyUSB0");
    entry("1:3", "mem", "null");
    entry("5:0", "tty", "tty");
    entry("5:1", "tty", "console");
    entry("5:2", "tty", "ptmx");
    const struct {
        unsigned major, minor;
        bool serial;
    } cases[] = {
        {4, 64, true},
        {188, 0, true},
        {1, 3, false},
        {5, 0, false},
        {5, 1, false},
        {5, 2, false},
        {136, 3, true},
        {143, 255, true},
        {144, 0, false},  // no entry, past the
                          // pseudo-terminals
        {166, 0, false},  // no entry
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSerialPortDevice(system.Roots(), c.major, c.minor), c.serial)
            << c.major << ':' << c.minor;
    }
}

using Clock = std::chrono::steady_clock;

// A deadline no look here comes near.
Clock::time_point Later() {
    return Clock::now() + std::chrono::minutes(10);
}

DeviceNode NodeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {QByteArray::fromStdString(path), st.st_rdev, st.st_dev};
}

// A mount table (procfs's mountinfo) with one devpts instance, at /dev/pts.
QByteArray DevptsMountedAt(dev_t instance) {
    return "25 24 " + QByteArray::number(::major(instance)) + ':' +
           QByteArray::number(::minor(instance)) +
           " / /dev/pts rw,nosuid,noexec,relatime - devpts devpts rw,mode=600\n";
}

// Processes found in a procfs of the test's own: a link in PID/fd for each
// open file, the command name in PID/comm, what fdinfo tells of an open file
// in PID/fdinfo, and the process's mounts in PID/mountinfo.
class OtherOpeners : public ::testing::Test {
protected:
    OtherOpeners() : device(NodeOf(dev.PortPath())) { roots.proc = QFile::encodeName(proc.path()); }

    QString Port() const { return QString::fromStdString(dev.PortPath()); }
    QString Number() const { return QFileInfo(Port()).fileName(); }
    // The fdinfo of a pseudo-terminal's master: its slave's number.
    static QByteArray MasterOf(const QString& number) {
        return "pos:\t0\nflags:\t02\nmnt_id:\t24\nino:\t85\ntty-index:\t" + number.toLatin1() +
               '\n';
    }

    // A process with these open files (fd 0, 1, ...), some of which have
    // fdinfo texts, and its mount table.
    void Process(qint64 pid, const QByteArray& comm, const QStringList& files,
                 const std::map<int, QByteArray>& fdinfo = {}, const QByteArray& mounts = {}) {
        const QString folder = proc.filePath(QString::number(pid));
        Put(folder + "/comm", comm + '\n');
        ASSERT_TRUE(QDir().mkpath(folder + "/fd"));
        int fd = 0;
        for (const QString& file : files) {
            Link(file, folder + "/fd/" + QString::number(fd++));
        }
        for (const auto& [number, text] : fdinfo) {
            Put(folder + "/fdinfo/" + QString::number(number), text);
        }
        if (!mounts.isEmpty()) {
            Put(folder + "/mountinfo", mounts);
        }
    }
    void NoProcesses() {
        QDir(proc.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(proc.path()));
    }
    OpenerLook Look(Clock::time_point deadline = Later()) const {
        const sysrootstesting::UsingRoots fake(roots);
        return OtherOpener(device, deadline);
    }

    testsupport::FakeSystem system;
    device::SimDevice dev;
    DeviceNode device;
    QTemporaryDir proc;
    QTemporaryDir links;
    SysRoots roots = system.Roots();
};

TEST_F(OtherOpeners, FoundByPathOrByDeviceNumber) {
    // The same node through another mount of the device folder (a bind
    // mount, a container's view): the link shows that mount's path.
    const QString otherMount = links.filePath(QStringLiteral("mnt/dev/pts/")) + Number();
    Link(Port(), otherMount);
    // What procfs shows for a socket, a pipe or an event counter leads nowhere.
    const QStringList pseudo = {QStringLiteral("socket:[4242]"), QStringLiteral("pipe:[77]"),
                                QStringLiteral("anon_inode:[eventfd]")};
    // More open files than one read of the folder lists.
    QStringList many(999, QStringLiteral("/dev/null"));
    many.append(Port());
    const struct {
        const char* what;
        QStringList files;
        bool found;
    } cases[] = {
        {"by its path", {QStringLiteral("/dev/null"), Port()}, true},
        {"through another mount of the device folder", {otherMount}, true},
        {"after sockets and pipes", pseudo + QStringList{Port()}, true},
        {"last of a thousand open files", many, true},
        {"other files only", {QStringLiteral("/dev/null"), QStringLiteral("/")}, false},
        {"sockets and pipes only", pseudo, false},
        {"no open files", {}, false},
    };
    for (const auto& c : cases) {
        NoProcesses();
        Process(812, "agetty", c.files);
        const OpenerLook look = Look();
        EXPECT_FALSE(look.cutShort) << c.what;
        ASSERT_EQ(look.holder.has_value(), c.found) << c.what;
        if (look.holder) {
            EXPECT_EQ(look.holder->pid, 812) << c.what;
            EXPECT_EQ(InUseText(*look.holder), QStringLiteral("in use by agetty, pid 812"))
                << c.what;
        }
    }
}

// A node of the same device number made elsewhere (as a container gets its
// devices, under a name of its own) is the same device, but a
// pseudo-terminal only in its own devpts instance: another instance (a
// container's, a user namespace's) has a /dev/pts/N of the same number that
// is another terminal.
TEST_F(OtherOpeners, SameNumberIsTheSameDeviceExceptForAnotherPseudoTerminal) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making device nodes needs root";
    }
    const QString folder = links.filePath(QStringLiteral("container/dev"));
    ASSERT_TRUE(QDir().mkpath(folder + "/pts"));
    // The port's number, as another instance's /dev/pts/N has it.
    const QByteArray otherTerminal = QFile::encodeName(folder + "/pts/" + Number());
    ASSERT_EQ(::mknod(otherTerminal.constData(), S_IFCHR | 0600, device.number), 0);
    // A device that is no pseudo-terminal, under another name.
    const DeviceNode zero = NodeOf("/dev/zero");
    const QByteArray renamed = QFile::encodeName(folder + "/gps");
    ASSERT_EQ(::mknod(renamed.constData(), S_IFCHR | 0600, zero.number), 0);
    const struct {
        const char* what;
        DeviceNode device;
        QByteArray file;
        bool found;
    } cases[] = {
        {"the port's number in another devpts instance", device, otherTerminal, false},
        {"another node of a device that is no pseudo-terminal", zero, renamed, true},
    };
    for (const auto& c : cases) {
        NoProcesses();
        Process(812, "lxc-start", {QFile::decodeName(c.file)});
        const sysrootstesting::UsingRoots fake(roots);
        EXPECT_EQ(OtherOpener(c.device, Later()).holder.has_value(), c.found) << c.what;
    }
}

// Who holds a pseudo-terminal's master too is the device itself (socat, a
// simulator written on openpty): its slave is passed over, and the port is
// the user's to open. Other openers of the slave are still found.
TEST_F(OtherOpeners, FarEndIsNotAHolder) {
    const QString next = QString::number(Number().toInt() + 1);
    const QByteArray here = DevptsMountedAt(device.instance);
    // Another instance: a container's, mounted at its /dev/pts.
    const QByteArray elsewhere = DevptsMountedAt(::makedev(0, 9999));
    const struct {
        const char* what;
        QStringList files;
        std::map<int, QByteArray> fdinfo;
        QByteArray mounts;
        bool catToo;  // cat has the port open as well
        const char* found;
    } cases[] = {
        {"master through the device folder's ptmx",
         {QStringLiteral("/dev/ptmx"), Port()},
         {{0, MasterOf(Number())}},
         here,
         false,
         nullptr},
        {"master through the instance's own ptmx, after the slave",
         {Port(), QStringLiteral("/dev/pts/ptmx")},
         {{1, MasterOf(Number())}},
         {},
         false,
         nullptr},
        {"and cat on the slave",
         {QStringLiteral("/dev/ptmx"), Port()},
         {{0, MasterOf(Number())}},
         here,
         true,
         "cat"},
        {"master of another pseudo-terminal",
         {QStringLiteral("/dev/ptmx"), Port()},
         {{0, MasterOf(next)}},
         here,
         false,
         "socat"},
        {"master of the same number in another devpts instance",
         {QStringLiteral("/dev/ptmx"), Port()},
         {{0, MasterOf(Number())}},
         elsewhere,
         false,
         "socat"},
        {"master without the slave",
         {QStringLiteral("/dev/ptmx")},
         {{0, MasterOf(Number())}},
         here,
         false,
         nullptr},
    };
    for (const auto& c : cases) {
        NoProcesses();
        Process(700, "socat", c.files, c.fdinfo, c.mounts);
        if (c.catToo) {
            Process(900, "cat", {Port()});
        }
        const OpenerLook look = Look();
        ASSERT_EQ(look.holder.has_value(), c.found != nullptr) << c.what;
        if (look.holder) {
            EXPECT_EQ(look.holder->program, QString::fromLatin1(c.found)) << c.what;
        }
    }
}

TEST_F(OtherOpeners, ThisProcessIsNeverNamedAndTheOthersAreFound) {
    Process(::getpid(), "konsola", {Port()});
    Process(4321, "ModemManager", {QStringLiteral("/dev/null")});
    EXPECT_FALSE(Look().holder.has_value()) << "only this process has it open";

    Process(4322, "ModemManager", {Port()});
    const std::optional<PortUser> user = Look().holder;
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->pid, 4322);
    EXPECT_EQ(user->program, QStringLiteral("ModemManager"));
}

// Past its deadline the look ends, and says it did not finish.
TEST_F(OtherOpeners, LookPastItsDeadlineIsCutShort) {
    Process(812, "agetty", {Port()});
    const OpenerLook late = Look(Clock::now() - std::chrono::milliseconds(1));
    EXPECT_FALSE(late.holder.has_value());
    EXPECT_TRUE(late.cutShort);
    const OpenerLook inTime = Look();
    EXPECT_TRUE(inTime.holder.has_value());
    EXPECT_FALSE(inTime.cutShort);
}

// Among this machine's processes: one of another user that has files on a
// FUSE mount of its own, made without allow_other, which refuses root, and
// has the port open after them.
TEST(OtherOpenersHere, FilesRootMayNotSeeAreEachPassedOver) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's mount and processes need root";
    }
    device::SimDevice dev;
    const DeviceNode device = NodeOf(dev.PortPath());
    const QString number = QFileInfo(QString::fromStdString(dev.PortPath())).fileName();
    QTemporaryDir folder;
    QTemporaryDir mountPoint;
    ::chmod(QFile::encodeName(folder.path()).constData(), 0777);
    ::chmod(QFile::encodeName(mountPoint.path()).constData(), 0777);
    // A file of no interest, and one named as the port is, in a folder named
    // as a device folder: asked, and refused.
    Put(folder.filePath(QStringLiteral("notes.txt")), "x");
    Put(folder.filePath(QStringLiteral("dev/")) + number, "x");
    ::chmod(QFile::encodeName(folder.filePath(QStringLiteral("dev"))).constData(), 0777);
    testsupport::BindFs mount(folder.path(), mountPoint.path(), testsupport::kUnusedUid);
    if (!mount.Made()) {
        GTEST_SKIP() << "bindfs cannot mount here (tools/install-deps.sh all)";
    }
    struct stat st {};
    ASSERT_NE(
        ::stat(QFile::encodeName(mountPoint.filePath(QStringLiteral("notes.txt"))).constData(),
               &st),
        0)
        << "the mount lets root in";
    ASSERT_EQ(::chmod(dev.PortPath().c_str(), 0666), 0);

    QProcess user;
    testsupport::StartAs(
        user, testsupport::kUnusedUid, QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("exec 3<\"$0\" 4<\"$1\" 5<\"$2\" && echo open && exec sleep 60"),
         mountPoint.filePath(QStringLiteral("notes.txt")),
         mountPoint.filePath(QStringLiteral("dev/")) + number,
         QString::fromStdString(dev.PortPath())});
    ASSERT_TRUE(user.waitForReadyRead(10000)) << user.readAllStandardError().toStdString();
    ASSERT_EQ(user.readLine().trimmed(), "open");
    const OpenerLook look = OtherOpener(device, Later());
    const qint64 pid = user.processId();
    user.kill();
    user.waitForFinished(10000);
    ASSERT_TRUE(look.holder.has_value());
    EXPECT_EQ(look.holder->pid, pid);
}

// A file on a FUSE mount whose daemon has stopped, in a process that has the
// port open: the look reads what the kernel knows of it and does not wait.
TEST(OtherOpenersHere, StalledFileSystemDoesNotHoldTheLook) {
    device::SimDevice dev;
    const DeviceNode device = NodeOf(dev.PortPath());
    const QString number = QFileInfo(QString::fromStdString(dev.PortPath())).fileName();
    QTemporaryDir folder;
    QTemporaryDir mountPoint;
    // Named as a device folder's node, so that the look asks for it.
    Put(folder.filePath(QStringLiteral("dev/")) + number, "x");
    testsupport::BindFs mount(folder.path(), mountPoint.path());
    if (!mount.Made()) {
        GTEST_SKIP() << "a FUSE mount needs root and bindfs (tools/install-deps.sh all)";
    }
    QProcess holder;
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("exec 3<\"$0\" 4<\"$1\" && echo open && exec sleep 60"),
                  mountPoint.filePath(QStringLiteral("dev/")) + number,
                  QString::fromStdString(dev.PortPath())});
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    ASSERT_EQ(holder.readLine().trimmed(), "open");
    ASSERT_TRUE(mount.Stall());
    const OpenerLook look = OtherOpener(device, Later());
    mount.Resume();
    const qint64 pid = holder.processId();
    holder.kill();
    holder.waitForFinished(10000);
    ASSERT_TRUE(look.holder.has_value());
    EXPECT_EQ(look.holder->pid, pid);
}

// Processes that share one table of open files (clone with CLONE_FILES) are
// looked at once: another table is still read, and its device found.
int PauseForEver(void*) {
    for (;;) {
        ::pause();
    }
}

TEST(OtherOpenersHere, TablesSharedByManyProcessesAreEachRead) {
    device::SimDevice dev;
    const DeviceNode device = NodeOf(dev.PortPath());
    // More open files than one read of a fd folder lists.
    std::vector<int> many;
    for (int i = 0; i < 500; ++i) {
        many.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    std::vector<pid_t> children;
    // A process with a copy of this one's table, and two more sharing it;
    // returns the first.
    auto group = [&](bool withPort) {
        const int port = withPort ? ::open(dev.PortPath().c_str(), O_RDWR | O_NOCTTY) : -1;
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t first = ::fork();
        if (first == 0) {
            // Only the files it is given: none of the pseudo-terminal's master,
            // which this process holds.
            for (int fd = 3; fd <= many.back(); ++fd) {
                if (fd != port && fd != ready[1] &&
                    std::find(many.begin(), many.end(), fd) == many.end()) {
                    ::close(fd);
                }
            }
            static char stacks[2][64 * 1024];
            pid_t sharers[2];
            for (int i = 0; i < 2; ++i) {
                sharers[i] = ::clone(PauseForEver, stacks[i] + sizeof stacks[i],
                                     CLONE_FILES | CLONE_PARENT | SIGCHLD, nullptr);
            }
            (void)!::write(ready[1], sharers, sizeof sharers);
            PauseForEver(nullptr);
        }
        pid_t sharers[2] = {0, 0};
        EXPECT_EQ(::read(ready[0], sharers, sizeof sharers), ssize_t(sizeof sharers));
        ::close(ready[0]);
        ::close(ready[1]);
        if (port >= 0) {
            ::close(port);
        }
        children.insert(children.end(), {first, sharers[0], sharers[1]});
        return first;
    };
    group(false);
    group(false);
    const pid_t withPort = group(true);
    const OpenerLook look = OtherOpener(device, Later());
    for (const pid_t child : children) {
        ::kill(child, SIGKILL);
    }
    for (const pid_t child : children) {
        ::waitpid(child, nullptr, 0);
    }
    for (const int fd : many) {
        ::close(fd);
    }
    ASSERT_TRUE(look.holder.has_value());
    EXPECT_TRUE(std::find(children.end() - 3, children.end(), pid_t(look.holder->pid)) !=
                children.end())
        << look.holder->pid << " is not of the table with the port, " << withPort;
}

}  // namespace
