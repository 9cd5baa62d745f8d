// Which devices are serial ports, and who else has one open, in a sysfs and a
// procfs of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/system/PortUsers.h"
#include "platform/system/SerialDevices.h"
#include "platform/system/SysRoots.h"
#include "tests/support/FakeSystem.h"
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

// Processes found in a procfs of the test's own: a link in PID/fd for each
// open file, the command name in PID/comm.
class OtherOpeners : public ::testing::Test {
protected:
    OtherOpeners() {
        struct stat st {};
        EXPECT_EQ(::stat(dev.PortPath().c_str(), &st), 0);
        device = {QByteArray::fromStdString(dev.PortPath()), st.st_rdev};
        roots.proc = QFile::encodeName(proc.path());
    }

    // A process with these open files.
    void Process(qint64 pid, const QByteArray& comm, const QStringList& files) {
        const QString folder = proc.filePath(QString::number(pid));
        Put(folder + "/comm", comm + '\n');
        ASSERT_TRUE(QDir().mkpath(folder + "/fd"));
        int fd = 0;
        for (const QString& file : files) {
            Link(file, folder + "/fd/" + QString::number(fd++));
        }
    }

    testsupport::FakeSystem system;
    device::SimDevice dev;
    DeviceNode device;
    QTemporaryDir proc;
    QTemporaryDir links;
    SysRoots roots = system.Roots();
};

TEST_F(OtherOpeners, FoundByPathOrByDeviceNumber) {
    const QString port = QString::fromStdString(dev.PortPath());
    const QString otherName = links.filePath(QStringLiteral("ttyGPS"));
    ASSERT_TRUE(QFile::link(port, otherName));
    // What procfs shows for a socket, a pipe or an event counter leads nowhere.
    const QStringList pseudo = {QStringLiteral("socket:[4242]"), QStringLiteral("pipe:[77]"),
                                QStringLiteral("anon_inode:[eventfd]")};
    // More open files than one read of the folder lists.
    QStringList many(999, QStringLiteral("/dev/null"));
    many.append(port);
    const struct {
        const char* what;
        QStringList files;
        bool found;
    } cases[] = {
        {"by its path", {QStringLiteral("/dev/null"), port}, true},
        {"by another name of the same device", {otherName}, true},
        {"after sockets and pipes", pseudo + QStringList{port}, true},
        {"last of a thousand open files", many, true},
        {"other files only", {QStringLiteral("/dev/null"), QStringLiteral("/")}, false},
        {"sockets and pipes only", pseudo, false},
        {"no open files", {}, false},
    };
    for (const auto& c : cases) {
        QDir(proc.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(proc.path()));
        Process(812, "agetty", c.files);
        const RootsOverride fake(roots);
        const std::optional<PortUser> user = OtherOpener(device);
        ASSERT_EQ(user.has_value(), c.found) << c.what;
        if (user) {
            EXPECT_EQ(user->pid, 812) << c.what;
            EXPECT_EQ(InUseText(*user), QStringLiteral("in use by agetty, pid 812")) << c.what;
        }
    }
}

TEST_F(OtherOpeners, ThisProcessIsNeverNamedAndTheOthersAreFound) {
    Process(::getpid(), "konsola", {QString::fromStdString(dev.PortPath())});
    Process(4321, "ModemManager", {QStringLiteral("/dev/null")});
    const RootsOverride fake(roots);
    EXPECT_FALSE(OtherOpener(device).has_value()) << "only this process has it open";

    Process(4322, "ModemManager", {QString::fromStdString(dev.PortPath())});
    const std::optional<PortUser> user = OtherOpener(device);
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->pid, 4322);
    EXPECT_EQ(user->program, QStringLiteral("ModemManager"));
}

}  // namespace
