// The settings folder and other users of the machine: it is made for the
// user alone, its writers take turns through a lock file of the user's own
// inside it, and a lock that someone else holds is waited for only a while.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "platform/system/Registry.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/TempConfig.h"

namespace {

using namespace platform;

const QByteArray kKey = "\\Software\\Orvexsoft\\VIMO\\";

LONG SetPort(const QByteArray& text) {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(kKey, true)) {
        return ERROR_INVALID_HANDLE;
    }
    const QByteArray data = text + '\0';
    return reg.SetValueEx("Port", REG_SZ, reinterpret_cast<const BYTE*>(data.constData()),
                          DWORD(data.size()));
}

mode_t Mode(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

TEST(SettingsFolder, IsMadeForTheUserAloneWithTheWritersLockInside) {
    const struct {
        const char* what;
        bool above;  // the folder above it is missing too
    } cases[] = {
        {"the folder", false},
        {"the folder and the one above it", true},
    };
    for (const auto& c : cases) {
        testsupport::TempConfig config(false);
        if (c.above) {
            config.MoveTo(config.Root() + QStringLiteral("/config/konsola"));
        }
        // Nothing taken away by the umask: the modes are the program's own.
        const mode_t umask = ::umask(0);
        const LONG result = SetPort("COM1");
        ::umask(umask);
        ASSERT_EQ(result, ERROR_SUCCESS) << c.what;

        EXPECT_EQ(Mode(config.Dir()), mode_t(S_IFDIR | 0700)) << c.what;
        if (c.above) {
            EXPECT_EQ(Mode(config.Root() + QStringLiteral("/config")), mode_t(S_IFDIR | 0700))
                << c.what;
        }
        EXPECT_EQ(Mode(config.Path(".lock")), mode_t(S_IFREG | 0600)) << c.what;
    }
}

// Someone else locks the settings folder of an older konsola (made 0755), or
// the writers' lock file where they can open it. The folder's own lock is not
// the writers' and holds nothing up; a held lock file makes the write fail
// after a while, with the store as it was. Neither write waits for the
// holder to let go.
TEST(SettingsFolder, AnotherUsersLockNeitherFreezesNorBreaksTheStore) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "locks of other users need root";
    }
    const struct {
        const char* what;
        bool lockFile;  // else the folder itself
        bool written;
    } cases[] = {
        {"the folder itself", false, true},
        {"the writers' lock file", true, false},
    };
    for (const auto& c : cases) {
        testsupport::TempConfig config;
        ASSERT_EQ(SetPort("COM1"), ERROR_SUCCESS) << c.what;
        const QByteArray before = config.Get("registry.reg");
        // Within the other user's reach.
        const QString lock = config.Path(".lock");
        if (!QFile::exists(lock)) {
            QFile made(lock);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }
        for (const QString& path : {config.Root(), config.Dir()}) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), 0644), 0);

        QProcess holder;
        testsupport::StartAs(
            holder, testsupport::kNobody, QStringLiteral("flock"),
            {QStringLiteral("-x"), c.lockFile ? lock : config.Dir(), QStringLiteral("sh"),
             QStringLiteral("-c"), QStringLiteral("echo held; read x")});
        ASSERT_TRUE(holder.waitForReadyRead(30000)) << c.what;
        ASSERT_EQ(holder.readLine().trimmed(), QByteArray("held")) << c.what;

        EXPECT_EQ(SetPort("COM2"), c.written ? ERROR_SUCCESS : ERROR_WRITE_FAULT) << c.what;
        if (c.written) {
            EXPECT_NE(config.Get("registry.reg"), before) << c.what;
        } else {
            EXPECT_EQ(config.Get("registry.reg"), before) << c.what;
        }
        EXPECT_EQ(holder.state(), QProcess::Running) << c.what << ": the write waited for it";
        EXPECT_EQ(QDir(config.Dir()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral(".lock"), QStringLiteral("registry.reg")}))
            << c.what;
        holder.closeWriteChannel();
        EXPECT_TRUE(holder.waitForFinished(30000)) << c.what;
    }
}

}  // namespace
