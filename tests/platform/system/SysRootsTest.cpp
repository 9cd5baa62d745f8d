// KONSOLA_SYSTEM_ROOT puts a test system's tree in place of this machine's
// sysfs, device folder and lock folder. It decides what the program names,
// locks and opens, so only a tree of the user's own counts, on a way that
// nobody else could have changed, and never in a program whose real and
// effective users differ.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/system/SysRoots.h"
#include "platform/system/SysRootsTesting.h"
#include "tests/support/OtherUsers.h"

namespace {

using testsupport::kUnusedUid;

// The device folder the variable gives.
QByteArray DevFor(const QByteArray& value) {
    qputenv("KONSOLA_SYSTEM_ROOT", value);
    const QByteArray dev = sysrootstesting::RootsFromEnvironment().dev;
    qunsetenv("KONSOLA_SYSTEM_ROOT");
    return dev;
}

TEST(SystemRoot, TreeStandsInOnlyWhenItAndTheWayToItAreTheUsers) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        mode_t parentMode;
        uid_t parentOwner;  // kUnusedUid only as root
        uid_t treeOwner;
        bool taken;
    } cases[] = {
        {"the user's own tree", 0755, ::geteuid(), ::geteuid(), true},
        {"the user's own tree in a sticky folder anyone may add to", 01777, ::geteuid(),
         ::geteuid(), true},
        {"in a folder anyone may change", 0777, ::geteuid(), ::geteuid(), false},
        {"another user's tree", 0755, ::geteuid(), kUnusedUid, false},
        {"the user's own tree in another user's folder", 0755, kUnusedUid, ::geteuid(), false},
    };
    int i = 0;
    for (const auto& c : cases) {
        const bool others = c.parentOwner == kUnusedUid || c.treeOwner == kUnusedUid;
        if (others && !root) {
            continue;  // giving folders to another user needs root
        }
        const QString parent = dir.filePath(QStringLiteral("way%1").arg(i++));
        const QString tree = parent + QStringLiteral("/system");
        ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/dev")));
        ASSERT_EQ(::chown(QFile::encodeName(tree).constData(), c.treeOwner, c.treeOwner), 0);
        ASSERT_EQ(::chown(QFile::encodeName(parent).constData(), c.parentOwner, c.parentOwner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), c.parentMode), 0);
        EXPECT_EQ(DevFor(QFile::encodeName(tree)),
                  c.taken ? QFile::encodeName(tree) + "/dev" : QByteArray("/dev"))
            << c.what;
    }
    EXPECT_EQ(DevFor("system"), QByteArray("/dev")) << "a relative path";
    EXPECT_EQ(DevFor(QFile::encodeName(dir.filePath(QStringLiteral("missing")))),
              QByteArray("/dev"))
        << "no such folder";
}

// A program whose real user is another one (set-user-ID, or a helper that
// keeps the caller's ids) takes no tree from its environment, its own
// included.
TEST(SystemRoot, NoTreeWhenTheRealAndEffectiveUsersDiffer) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a second user id needs root";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("dev"))));
    qputenv("KONSOLA_SYSTEM_ROOT", QFile::encodeName(dir.path()));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setresuid(kUnusedUid, 0, 0) != 0) {
            ::_exit(2);
        }
        ::_exit(sysrootstesting::RootsFromEnvironment().dev == "/dev" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    qunsetenv("KONSOLA_SYSTEM_ROOT");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the tree was taken; 2: no second user id";
    // The same tree, with one user: taken.
    EXPECT_EQ(DevFor(QFile::encodeName(dir.path())), QFile::encodeName(dir.path()) + "/dev");
}

}  // namespace
