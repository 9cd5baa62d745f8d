// The settings are the user's own: a settings folder, `ports` or
// `registry.reg` that belongs to another user (root aside), or that another
// user's link leads to, is not used, and says why; what is no regular file
// is never opened at all.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "platform/system/Exception.h"
#include "serial/PortMap.h"
#include "serial/PortSetting.h"
#include "tests/support/OtherUsers.h"

namespace {

using testsupport::kUnusedUid;

const QByteArray kStore =
    "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvexsoft\\VIMO]\r\n\"Port\"=\"COM3\"\r\n";
const QByteArray kPorts = "COM1=/dev/ttyUSB7\n";

bool Put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// What a folder holds, each name with its contents (or where its link
// leads), so that any change shows.
QStringList Contents(const QString& folder) {
    QStringList out;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(name);
        QFile f(path);
        const QString link = QFile::symLinkTarget(path);
        out << name + QStringLiteral(": ") +
                   (!link.isEmpty()               ? QStringLiteral("-> ") + link
                    : f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll())
                                                  : QStringLiteral("<folder>"));
    }
    return out;
}

QString WriteError(const QByteArray& value) {
    try {
        serial::WritePortSetting(value);
    } catch (const platform::Exception& e) {
        return e.Message();
    }
    return {};
}

class SettingsOfOthers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_EQ(::chmod(Native(dir_.path()).constData(), 0755), 0);
    }
    void TearDown() override { qunsetenv("KONSOLA_CONFIG_DIR"); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    void UseConfig(const QString& folder) { qputenv("KONSOLA_CONFIG_DIR", Native(folder)); }

    QTemporaryDir dir_;
};

// Root runs konsola with a settings folder that is not root's own, as "su"
// without "-" or "sudo -E" leave it (KONSOLA_CONFIG_DIR, XDG_CONFIG_HOME), or
// with files in its own folder that another user made or linked. Nothing of
// theirs is read or written, nothing is made among their files, and the
// status line's tooltip and the error box say why.
TEST_F(SettingsOfOthers, AnotherUsersFolderFileOrLinkIsNeitherReadNorWritten) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "other users' files need root";
    }
    const QString config = Path(QStringLiteral("konsola"));
    const QString store = config + QStringLiteral("/registry.reg");
    const QString ports = config + QStringLiteral("/ports");
    // Where only root may look, and a store of root's own elsewhere.
    const QString rootOnly = Path(QStringLiteral("root-only"));
    const QString rootsStore = Path(QStringLiteral("roots.reg"));
    const QString rootsPorts = Path(QStringLiteral("roots-ports"));
    const QString home = Path(QStringLiteral("home"));
    const QString uid = QString::number(kUnusedUid);
    const QString theirs = QStringLiteral(" belongs to another user (uid ") + uid + u')';

    const auto give = [](const QString& path) {
        ASSERT_EQ(::lchown(Native(path).constData(), kUnusedUid, kUnusedUid), 0);
    };
    const auto files = [&] {
        ASSERT_TRUE(QDir().mkpath(config));
        ASSERT_TRUE(Put(store, kStore));
        ASSERT_TRUE(Put(ports, kPorts));
    };
    const struct {
        const char* what;
        std::function<void()> make;
        QString folder;    // KONSOLA_CONFIG_DIR
        QString storeWhy;  // why the store is not used: the error box's second line
        QString portsWhy;  // the tooltip's line for `ports`, when it differs
        QString looked;    // a folder where nothing may change
    } cases[] = {
        {"another user's folder",
         [&] {
             files();
             give(config), give(store), give(ports);
         },
         config, config + theirs, QString(), config},
        {"another user's folder whose store is a link into a folder only root may enter",
         [&] {
             files();
             QFile::remove(store);
             ASSERT_TRUE(QDir().mkpath(rootOnly));
             ASSERT_EQ(::chmod(Native(rootOnly).constData(), 0700), 0);
             ASSERT_TRUE(QFile::link(rootOnly + QStringLiteral("/registry.reg"), store));
             give(config), give(store), give(ports);
         },
         config, config + theirs, QString(), rootOnly},
        {"another user's files in root's folder",
         [&] {
             files();
             give(store), give(ports);
         },
         config, store + QStringLiteral(" is not used: it") + theirs,
         ports + QStringLiteral(" was ignored: it") + theirs, config},
        {"another user's links to root's files",
         [&] {
             ASSERT_TRUE(QDir().mkpath(config));
             ASSERT_TRUE(Put(rootsStore, kStore));
             ASSERT_TRUE(Put(rootsPorts, kPorts));
             ASSERT_TRUE(QFile::link(rootsStore, store));
             ASSERT_TRUE(QFile::link(rootsPorts, ports));
             give(store), give(ports);
         },
         config,
         store + QStringLiteral(" is not used: it is a link of another user (uid ") + uid + u')',
         ports + QStringLiteral(" was ignored: it is a link of another user (uid ") + uid + u')',
         dir_.path()},
        // "sudo -E" keeps XDG_CONFIG_HOME: root must not make its folders in
        // the user's home, where the user's programs could no longer use them.
        {"a folder still to be made in another user's home",
         [&] {
             ASSERT_TRUE(QDir().mkpath(home));
             give(home);
         },
         home + QStringLiteral("/.config/konsola"),
         home + QStringLiteral("/.config/konsola cannot be made in ") + home +
             QStringLiteral(", which") + theirs,
         QString(), home},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& made : {config, rootOnly, home}) {
            QDir(made).removeRecursively();
        }
        QFile::remove(rootsStore);
        QFile::remove(rootsPorts);
        c.make();
        UseConfig(c.folder);
        const QStringList before = Contents(c.looked);

        EXPECT_EQ(serial::ReadPortSetting("Port"), QByteArray());
        const serial::PortDevice device = serial::DeviceFor("COM1");
        EXPECT_FALSE(device.listed);
        const QString portsWhy = c.portsWhy.isEmpty() ? c.storeWhy : c.portsWhy;
        EXPECT_TRUE(device.note.split(u'\n').contains(portsWhy)) << device.note.toStdString();
        EXPECT_TRUE(device.note.split(u'\n').contains(c.storeWhy)) << device.note.toStdString();
        EXPECT_EQ(WriteError("COM2"),
                  QStringLiteral("Failed to set data for 'Port'\n") + c.storeWhy);
        EXPECT_EQ(Contents(c.looked), before);
        EXPECT_FALSE(QFile::exists(rootOnly + QStringLiteral("/registry.reg")));
        EXPECT_FALSE(QFile::exists(home + QStringLiteral("/.config")));
    }

    // Root's own folder and files, and root's own links, are used as ever.
    QDir(config).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_TRUE(Put(rootsStore, kStore));
    ASSERT_TRUE(Put(rootsPorts, kPorts));
    ASSERT_TRUE(QFile::link(rootsStore, store));
    ASSERT_TRUE(QFile::link(rootsPorts, ports));
    UseConfig(config);
    EXPECT_EQ(serial::ReadPortSetting("Port"), QByteArray("COM3"));
    EXPECT_EQ(serial::DeviceFor("COM1").path, QByteArray("/dev/ttyUSB7"));
    EXPECT_EQ(WriteError("COM2"), QString());
    EXPECT_EQ(serial::ReadPortSetting("Port"), QByteArray("COM2"));
}

// Watches path for being opened, by anyone.
class OpenWatch {
public:
    explicit OpenWatch(const QString& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watching_ = fd_ >= 0 && ::inotify_add_watch(fd_, Native(path).constData(), IN_OPEN) >= 0;
    }
    ~OpenWatch() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool Watching() const { return watching_; }
    // Whether it has been opened since the last look.
    bool Opened() {
        alignas(inotify_event) char buffer[4096];
        bool opened = false;
        while (::read(fd_, buffer, sizeof buffer) > 0) {
            opened = true;
        }
        return opened;
    }

private:
    int fd_;
    bool watching_ = false;
};

// A settings file that is a fifo, or a link to one (or to a device): it is
// found not to be a regular file without being opened, which for a device
// would already be an action (a watchdog starts when it is opened); so is
// the writers' lock file.
TEST_F(SettingsOfOthers, SettingsFilesThatAreNoRegularFileAreNeverOpened) {
    const QString config = Path(QStringLiteral("konsola"));
    ASSERT_TRUE(QDir().mkpath(config));
    UseConfig(config);
    const QString fifo = Path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(Native(fifo).constData(), 0600), 0);
    for (const char* name : {"registry.reg", "ports"}) {
        for (const bool link : {false, true}) {
            SCOPED_TRACE(std::string(name) + (link ? ", a link to a fifo" : ", a fifo"));
            const QString file = config + u'/' + QLatin1String(name);
            QFile::remove(file);
            if (link) {
                ASSERT_TRUE(QFile::link(fifo, file));
            } else {
                ASSERT_EQ(::mkfifo(Native(file).constData(), 0600), 0);
            }
            OpenWatch watch(link ? fifo : file);
            ASSERT_TRUE(watch.Watching());

            EXPECT_EQ(serial::ReadPortSetting("Port"), QByteArray());
            const serial::PortDevice device = serial::DeviceFor("COM1");
            const QString why =
                file +
                (QLatin1String(name) == QLatin1String("ports") ? QStringLiteral(" was ignored: ")
                                                               : QStringLiteral(" is not used: ")) +
                QStringLiteral("it is not a regular file");
            EXPECT_TRUE(device.note.split(u'\n').contains(why)) << device.note.toStdString();
            EXPECT_FALSE(watch.Opened());
            QFile::remove(file);
        }
    }
    // The writers' lock file too: opened for reading, a fifo would hold the
    // write (and the port settings dialog's OK) until someone wrote to it.
    const QString lock = config + QStringLiteral("/.lock");
    ASSERT_EQ(::mkfifo(Native(lock).constData(), 0600), 0);
    OpenWatch watch(lock);
    ASSERT_TRUE(watch.Watching());
    EXPECT_EQ(WriteError("COM2"), QStringLiteral("Failed to set data for 'Port'"));
    EXPECT_FALSE(watch.Opened());
}

}  // namespace
