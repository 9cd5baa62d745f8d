#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "platform/system/AtomicFile.h"
#include "platform/system/AtomicFileTesting.h"
#include "platform/system/Exception.h"
#include "tests/support/Errors.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/OtherUsers.h"
#include "tests/support/Samples.h"
#include "tests/support/Tmpfs.h"

namespace {

using platform::SaveFile;
using testsupport::kNobody;
using testsupport::MessageOf;
using testsupport::Tmpfs;

QByteArray Read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray("<cannot read ") + QFile::encodeName(path) + '>';
    }
    return file.readAll();
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every name in the folder, hidden ones included: a left-over temporary shows.
QStringList Listing(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString Save(const QString& name, const QByteArray& bytes) {
    return MessageOf([&] { SaveFile(name, {QByteArrayView(bytes)}); });
}

QString CannotCreate(const QString& name) {
    return QStringLiteral("Cannot create file ") + name;
}

mode_t Mode(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Runs save as an ordinary user would: root's rights would pass every check,
// so as root it runs in a child process as "nobody". Returns its result.
QString AsUser(const std::function<QString()>& save) {
    if (::geteuid() != 0) {
        return save();
    }
    int channel[2];
    if (::pipe(channel) != 0) {
        return QStringLiteral("<pipe failed>");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        QByteArray message = "<cannot become nobody>";
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
            message = save().toUtf8();
        }
        (void)!::write(channel[1], message.constData(), std::size_t(message.size()));
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray message;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0) {
        message.append(buffer, n);
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return QString::fromUtf8(message);
}

QString SaveAsUser(const QString& name, const QByteArray& bytes) {
    return AsUser([&] { return Save(name, bytes); });
}

// ReplaceFile's outcome with the system's reason: empty when done.
QString Outcome(platform::ReplaceResult result, int error) {
    switch (result) {
        case platform::ReplaceResult::Done:
            return {};
        case platform::ReplaceResult::CannotCreate:
            return QStringLiteral("cannot create: ") + platform::SystemErrorText(error);
        case platform::ReplaceResult::WriteError:
            return QStringLiteral("write error: ") + platform::SystemErrorText(error);
        case platform::ReplaceResult::Stopped:
            return QStringLiteral("stopped");
    }
    return QStringLiteral("<no result>");
}

QString Attempt(const QString& name, const QByteArray& bytes) {
    int error = 0;
    const platform::ReplaceResult result =
        platform::ReplaceFile(name, {QByteArrayView(bytes)}, &error);
    return Outcome(result, error);
}

QString AttemptAs(uid_t user, const QString& name, const QByteArray& bytes) {
    return user == ::geteuid() ? Attempt(name, bytes)
                               : AsUser([&] { return Attempt(name, bytes); });
}

const QString kRefused = QStringLiteral("cannot create: Permission denied");

class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Reachable by the unprivileged user some tests save as.
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
};

// ---- contents --------------------------------------------------------------

using samples::SavedConsole;

// Cuts bytes into pieces of changing size, empty ones among them.
std::vector<QByteArrayView> Pieces(const QByteArray& bytes) {
    static const qsizetype sizes[] = {0, 1, 7, 4096, 0, 3, 65536, 2};
    std::vector<QByteArrayView> pieces;
    qsizetype at = 0;
    for (std::size_t i = 0; at < bytes.size(); ++i) {
        const qsizetype size = std::min(sizes[i % std::size(sizes)], bytes.size() - at);
        pieces.emplace_back(bytes.constData() + at, size);
        at += size;
    }
    return pieces;
}

class SaveContents : public SaveFileTest, public ::testing::WithParamInterface<SavedConsole> {};

TEST_P(SaveContents, FileHoldsExactlyTheBytesAsNewFileAndOverALongerOne) {
    const QByteArray& bytes = GetParam().bytes;
    const QString name = Path(QStringLiteral("konsola.txt"));

    ASSERT_EQ(Save(name, bytes), QString());
    EXPECT_EQ(Read(name), bytes);

    Write(name, bytes + QByteArray(70000, 'x'));
    ASSERT_EQ(MessageOf([&] { SaveFile(name, Pieces(bytes)); }), QString());
    EXPECT_EQ(Read(name), bytes);
    EXPECT_EQ(Listing(dir_.path()), QStringList{QStringLiteral("konsola.txt")});
}

INSTANTIATE_TEST_SUITE_P(Consoles, SaveContents, ::testing::ValuesIn(samples::SavedConsoles()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveFileTest, NameIsUsedExactlyWithoutAnExtension) {
    for (const QString& name : {QStringLiteral("bez rozszerzenia"), QStringLiteral("zapis.log.txt"),
                                QStringLiteral(".ukryty"), QStringLiteral("żółw – pomiar")}) {
        ASSERT_EQ(Save(Path(name), "x"), QString()) << name.toStdString();
        EXPECT_EQ(Read(Path(name)), QByteArray("x"));
    }
    EXPECT_EQ(Listing(dir_.path()).size(), 4);
}

// ---- files that cannot be created -------------------------------------------

TEST_F(SaveFileTest, MissingFolderCannotBeCreatedAndNothingAppears) {
    const QString name = Path(QStringLiteral("brak/konsola.txt"));
    EXPECT_EQ(Save(name, "dane"), CannotCreate(name));
    EXPECT_EQ(Listing(dir_.path()), QStringList());
}

TEST_F(SaveFileTest, UnwritableFolderCannotBeCreatedAndNothingAppears) {
    const QString folder = Path(QStringLiteral("tylko-odczyt"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const QString name = folder + QStringLiteral("/konsola.txt");
    EXPECT_EQ(SaveAsUser(name, "dane"), CannotCreate(name));
    EXPECT_EQ(Listing(folder), QStringList());
}

TEST_F(SaveFileTest, ReadOnlyFileSystemCannotBeCreated) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a read-only file system needs root";
    }
    const QString folder = Path(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkdir(folder));
    Tmpfs fs(folder, "size=64k", MS_RDONLY);
    ASSERT_TRUE(fs.Mounted());
    const QString name = folder + QStringLiteral("/konsola.txt");
    EXPECT_EQ(Save(name, "dane"), CannotCreate(name));
    EXPECT_EQ(Listing(folder), QStringList());
}

TEST_F(SaveFileTest, WriteProtectedFileIsRefusedAndKept) {
    const QString name = Path(QStringLiteral("chroniony.txt"));
    Write(name, "stare");
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0444), 0);
    // The folder itself lets anyone add and rename files.
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0777), 0);
    EXPECT_EQ(SaveAsUser(name, "nowe"), CannotCreate(name));
    EXPECT_EQ(Read(name), QByteArray("stare"));
    EXPECT_EQ(Listing(dir_.path()), QStringList{QStringLiteral("chroniony.txt")});
}

// Where the folder refuses a new file next to it, or its renaming over it, a
// file the user may write is written in place; its owner and mode stay. Not
// in a folder anyone may add to, nor for a file that has another name too.
TEST_F(SaveFileTest, FileTheUserMayWriteIsWrittenInPlaceWhereNoNewFileCanBeMade) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    const struct {
        const char* what;
        mode_t folderMode;
        uid_t fileOwner;
        mode_t fileMode;
        bool saved;
        bool secondLink = false;
    } cases[] = {
        {"read-only folder, the user's own file", 0555, kNobody, 0644, true},
        {"read-only folder, a file anyone may write", 0555, 0, 0666, true},
        {"read-only folder, a write-protected file", 0555, kNobody, 0444, false},
        // /tmp: anyone may add files there, so nothing is written in place,
        // whoever the file belongs to.
        {"sticky folder, someone else's file anyone may write", 01777, 0, 0666, false},
        {"sticky folder, someone else's file only they may write", 01777, 0, 0644, false},
        // A file with a second name is also another file, wherever that is.
        {"read-only folder, the user's own file with a second link", 0555, kNobody, 0644, false,
         true},
    };
    ASSERT_TRUE(QDir().mkdir(Path(QStringLiteral("links"))));
    int i = 0;
    for (const auto& c : cases) {
        const QString folder = Path(QStringLiteral("folder%1").arg(i++));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString name = folder + QStringLiteral("/log.txt");
        Write(name, "stara, dluzsza zawartosc");
        const QByteArray native = QFile::encodeName(name);
        if (c.secondLink) {
            const QString other = Path(QStringLiteral("links/log%1.txt").arg(i));
            ASSERT_EQ(::link(native.constData(), QFile::encodeName(other).constData()), 0);
        }
        ASSERT_EQ(::chown(native.constData(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(::chmod(native.constData(), c.fileMode), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folderMode), 0);

        const QString error = SaveAsUser(name, "nowe");
        EXPECT_EQ(error, c.saved ? QString() : CannotCreate(name)) << c.what;
        EXPECT_EQ(Read(name), c.saved ? QByteArray("nowe") : QByteArray("stara, dluzsza zawartosc"))
            << c.what;
        EXPECT_EQ(QFileInfo(name).ownerId(), c.fileOwner) << c.what;
        EXPECT_EQ(Mode(name), c.fileMode) << c.what;
        EXPECT_EQ(Listing(folder), QStringList{QStringLiteral("log.txt")}) << c.what;
    }
}

TEST_F(SaveFileTest, FullDiskWhileWritingInPlaceIsAStreamWriteError) {
    const QString folder = Path(QStringLiteral("tylko-odczyt"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString name = folder + QStringLiteral("/konsola.txt");
    Write(name, "stare");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(name).constData(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const QString error = AsUser([&] {
        samples::FileSizeLimit limit(64 * 1024);
        return limit.Set() ? Save(name, QByteArray(256 * 1024, 'k')) : QStringLiteral("<no limit>");
    });
    EXPECT_EQ(error, QStringLiteral("Stream write error"));
    EXPECT_EQ(Listing(folder), QStringList{QStringLiteral("konsola.txt")});
}

TEST_F(SaveFileTest, NamesThatAreNoFileCannotBeCreated) {
    const QString folder = Path(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    Write(folder + QStringLiteral("/w-srodku.txt"), "zostaje");
    // A named pipe stands for a device: writing it in place would send the
    // bytes to whatever reads it, replacing it would destroy it.
    const QString pipe = Path(QStringLiteral("potok"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& name : {folder, folder + QStringLiteral("/"), QString(), pipe}) {
        EXPECT_EQ(Save(name, "dane"), CannotCreate(name)) << name.toStdString();
    }
    EXPECT_EQ(Read(folder + QStringLiteral("/w-srodku.txt")), QByteArray("zostaje"));
    EXPECT_EQ(Listing(dir_.path()),
              (QStringList{QStringLiteral("folder"), QStringLiteral("potok")}));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// ---- a full disk -------------------------------------------------------------

using samples::FileSizeLimit;

const QByteArray kOld = "stara zawartość\r\n";
const QByteArray kTooBig(4 * 1024 * 1024, 'k');

// After a save that ran out of room: the old file as it was, no temporary.
void ExpectOldFileKept(const QString& folder, const QString& error) {
    EXPECT_EQ(error, QStringLiteral("Stream write error"));
    EXPECT_EQ(Read(folder + QStringLiteral("/konsola.txt")), kOld);
    EXPECT_EQ(Listing(folder), QStringList{QStringLiteral("konsola.txt")});
}

TEST_F(SaveFileTest, FileSizeLimitKeepsTheOldFileAndLeavesNoTemporary) {
    const QString name = Path(QStringLiteral("konsola.txt"));
    Write(name, kOld);
    QString error;
    {
        FileSizeLimit limit(256 * 1024);
        ASSERT_TRUE(limit.Set());
        error = Save(name, kTooBig);
    }
    ExpectOldFileKept(dir_.path(), error);
}

TEST_F(SaveFileTest, FullDiskKeepsTheOldFileAndLeavesNoTemporary) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const QString folder = Path(QStringLiteral("maly-dysk"));
    ASSERT_TRUE(QDir().mkdir(folder));
    Tmpfs fs(folder, "size=1m");
    ASSERT_TRUE(fs.Mounted());
    const QString name = folder + QStringLiteral("/konsola.txt");
    Write(name, kOld);
    ExpectOldFileKept(folder, Save(name, kTooBig));
    // The room of the failed attempt is given back: a save that fits works.
    EXPECT_EQ(Save(name, QByteArray(512 * 1024, 'm')), QString());
    EXPECT_EQ(Read(name), QByteArray(512 * 1024, 'm'));
}

// Uses up the free inodes of the file system that holds folder: makes empty
// files there until no more can be made. Fails unless the last one failed
// for want of room.
void UseUpInodes(const QString& folder) {
    for (int n = 0;; ++n) {
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/zajety%1").arg(n));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            ASSERT_EQ(errno, ENOSPC) << n;
            return;
        }
        ::close(fd);
    }
}

// No new file can be made though the folder would allow one: the file system
// has no free inode. The save fails as one that cannot create its file, and
// the old file stays whole: it is never written in place for that.
TEST_F(SaveFileTest, NoFreeInodeKeepsTheOldFileWhole) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    const QString folder = Path(QStringLiteral("bez-wezlow"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // The user's own folder, which only the user may write.
    Tmpfs fs(folder, "size=1m,nr_inodes=16,mode=0755");
    ASSERT_TRUE(fs.Mounted());
    const QString name = folder + QStringLiteral("/log.txt");
    QByteArray old;
    for (int i = 0; old.size() < 300000; ++i) {
        old += "pomiar " + QByteArray::number(i) + "\r\n";
    }
    old.truncate(300000);
    Write(name, old);
    UseUpInodes(folder);
    const QStringList before = Listing(folder);

    EXPECT_EQ(Save(name, kTooBig), CannotCreate(name));
    EXPECT_EQ(Read(name), old);
    EXPECT_EQ(Listing(folder), before);
}

// ---- what the file keeps -------------------------------------------------------

TEST_F(SaveFileTest, ExistingFileKeepsItsPermissionsAndOwner) {
    const QString name = Path(QStringLiteral("konsola.txt"));
    Write(name, "stare");
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(name).constData(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(Save(name, "nowe"), QString());
    EXPECT_EQ(Read(name), QByteArray("nowe"));
    EXPECT_EQ(Mode(name), mode_t(0640));
    if (root) {
        EXPECT_EQ(QFileInfo(name).ownerId(), kNobody);
        EXPECT_EQ(QFileInfo(name).groupId(), kNobody);
    }
}

TEST_F(SaveFileTest, NewFileGetsTheUsualModeUnderTheUmask) {
    const mode_t saved = ::umask(027);
    const QString error = Save(Path(QStringLiteral("nowy.txt")), "dane");
    ::umask(saved);
    ASSERT_EQ(error, QString());
    EXPECT_EQ(Mode(Path(QStringLiteral("nowy.txt"))), mode_t(0640));
}

TEST_F(SaveFileTest, SymbolicLinksStayAndTheFileTheyPointAtGetsTheBytes) {
    const QString target = Path(QStringLiteral("dane/cel.txt"));
    ASSERT_TRUE(QDir().mkdir(Path(QStringLiteral("dane"))));
    Write(target, "stare");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    // A relative link and a link to that link.
    ASSERT_TRUE(QFile::link(QStringLiteral("dane/cel.txt"), Path(QStringLiteral("link"))));
    ASSERT_EQ(::symlink("link", QFile::encodeName(Path(QStringLiteral("link2"))).constData()), 0);

    ASSERT_EQ(Save(Path(QStringLiteral("link2")), "nowe"), QString());
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("link2"))).isSymLink());
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("link"))).isSymLink());
    EXPECT_EQ(Read(target), QByteArray("nowe"));
    EXPECT_EQ(Mode(target), mode_t(0600));
    EXPECT_EQ(Listing(Path(QStringLiteral("dane"))), QStringList{QStringLiteral("cel.txt")});

    // A link to a file not yet there: the file appears where it points.
    ASSERT_EQ(
        ::symlink("dane/nowy.txt", QFile::encodeName(Path(QStringLiteral("wisi"))).constData()), 0);
    ASSERT_EQ(Save(Path(QStringLiteral("wisi")), "pierwszy"), QString());
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("wisi"))).isSymLink());
    EXPECT_EQ(Read(Path(QStringLiteral("dane/nowy.txt"))), QByteArray("pierwszy"));

    // A loop of links names no file.
    ASSERT_EQ(::symlink("petla-b", QFile::encodeName(Path(QStringLiteral("petla-a"))).constData()),
              0);
    ASSERT_EQ(::symlink("petla-a", QFile::encodeName(Path(QStringLiteral("petla-b"))).constData()),
              0);
    EXPECT_EQ(Save(Path(QStringLiteral("petla-a")), "x"),
              CannotCreate(Path(QStringLiteral("petla-a"))));
}

// ---- other users of the machine --------------------------------------------------

using testsupport::KernelSetting;
using testsupport::kUnusedUid;
using testsupport::RunAs;

// A folder anyone may add to, where only a file's owner (or the folder's)
// may remove or rename it, as /tmp.
QString MakeStickyFolder(const QString& path, uid_t owner) {
    const QByteArray native = QFile::encodeName(path);
    EXPECT_TRUE(QDir().mkdir(path));
    EXPECT_EQ(::chown(native.constData(), owner, owner), 0);
    EXPECT_EQ(::chmod(native.constData(), 01777), 0);
    return path;
}

struct stat Stat(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Root saves through a symbolic link that another user put in a sticky
// folder: the link leads wherever that user likes, so it is followed only
// where the kernel's fs.protected_symlinks would follow it, even with that
// protection off.
TEST_F(SaveFileTest, LinksInAStickyFolderAreFollowedOnlyWhenTheUsersOrTheFolderOwners) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "other users' links need root";
    }
    // The writer's own rule, not the kernel's, keeps these links unfollowed.
    const KernelSetting off("fs/protected_symlinks", "0");
    if (!off.Set()) {
        GTEST_SKIP() << "fs.protected_symlinks cannot be turned off here";
    }
    const struct {
        const char* what;
        uid_t saver;
        uid_t folderOwner;
        uid_t linkOwner;
        bool victimExists;
        bool toAFolder;  // the link names a folder on the way to the file
        bool followed;
    } cases[] = {
        {"another user's link to root's file", 0, 0, kUnusedUid, true, false, false},
        {"another user's dangling link", 0, 0, kUnusedUid, false, false, false},
        {"another user's link to a folder on the way", 0, 0, kUnusedUid, false, true, false},
        {"nobody through another user's link", kNobody, 0, kUnusedUid, true, false, false},
        {"the user's own link", 0, 0, 0, true, false, true},
        {"the user's own dangling link", kNobody, 0, kNobody, false, false, true},
        {"the folder owner's link", 0, kUnusedUid, kUnusedUid, true, false, true},
    };
    int i = 0;
    for (const auto& c : cases) {
        const QString folder =
            MakeStickyFolder(Path(QStringLiteral("sticky%1").arg(i)), c.folderOwner);
        const QString victims = Path(QStringLiteral("victims%1").arg(i++));
        ASSERT_TRUE(QDir().mkdir(victims));
        // Where a save may go, for root and for nobody alike.
        ASSERT_EQ(::chmod(QFile::encodeName(victims).constData(), 0777), 0);
        const QString victim = victims + QStringLiteral("/ofiara.txt");
        if (c.victimExists) {
            Write(victim, "stare");
            ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0666), 0);
        }
        const QString link = folder + QStringLiteral("/capture.log");
        ASSERT_EQ(RunAs(c.linkOwner, QStringLiteral("ln"),
                        {QStringLiteral("-s"), c.toAFolder ? victims : victim, link}),
                  QByteArray())
            << c.what;
        ASSERT_EQ(Stat(link).st_uid, c.linkOwner) << c.what;
        const QString name = c.toAFolder ? link + QStringLiteral("/ofiara.txt") : link;

        const QString outcome = AttemptAs(c.saver, name, "konsola");
        if (c.followed) {
            EXPECT_EQ(outcome, QString()) << c.what;
            EXPECT_EQ(Read(victim), QByteArray("konsola")) << c.what;
        } else {
            EXPECT_EQ(outcome, kRefused) << c.what;
            EXPECT_EQ(QFile::exists(victim), c.victimExists) << c.what;
            if (c.victimExists) {
                EXPECT_EQ(Read(victim), QByteArray("stare")) << c.what;
            }
            EXPECT_EQ(Listing(victims),
                      c.victimExists ? QStringList{QStringLiteral("ofiara.txt")} : QStringList())
                << c.what;
        }
        EXPECT_TRUE(S_ISLNK(Stat(link).st_mode)) << c.what;
        EXPECT_EQ(Listing(folder), QStringList{QStringLiteral("capture.log")}) << c.what;
    }
}

// Another user's file in a sticky folder is theirs: neither replaced nor
// written in place, as the kernel's fs.protected_regular would refuse to
// open it, even with that protection off. The user's own file, and the
// folder owner's, are saved as ever.
TEST_F(SaveFileTest, AnotherUsersFileInAStickyFolderIsNeverWritten) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "other users' files need root";
    }
    const KernelSetting off("fs/protected_regular", "0");
    if (!off.Set()) {
        GTEST_SKIP() << "fs.protected_regular cannot be turned off here";
    }
    const struct {
        const char* what;
        uid_t saver;
        uid_t fileOwner;
        const char* fileMode;
        bool saved;
    } cases[] = {
        {"nobody over another user's file anyone may write", kNobody, kUnusedUid, "0666", false},
        {"root over another user's setuid file anyone may write", 0, kUnusedUid, "6777", false},
        {"nobody over its own file", kNobody, kNobody, "0644", true},
        {"root over its own file", 0, 0, "0644", true},
    };
    int i = 0;
    for (const auto& c : cases) {
        const QString folder = MakeStickyFolder(Path(QStringLiteral("sticky%1").arg(i++)), 0);
        const QString name = folder + QStringLiteral("/capture.log");
        // Made by its owner, as the review's attacker made it.
        ASSERT_EQ(
            RunAs(c.fileOwner, QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("printf stare > \"$1\" && chmod $2 \"$1\""),
                   QStringLiteral("sh"), name, QString::fromLatin1(c.fileMode)}),
            QByteArray())
            << c.what;
        const struct stat before = Stat(name);

        EXPECT_EQ(AttemptAs(c.saver, name, "konsola"), c.saved ? QString() : kRefused) << c.what;
        EXPECT_EQ(Read(name), c.saved ? QByteArray("konsola") : QByteArray("stare")) << c.what;
        const struct stat after = Stat(name);
        EXPECT_EQ(after.st_uid, c.fileOwner) << c.what;
        if (!c.saved) {
            EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
            EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        }
        EXPECT_EQ(Listing(folder), QStringList{QStringLiteral("capture.log")}) << c.what;
    }
}

// Another user makes a second name for root's own file in /tmp, where root
// will save, and uses up the file system's inodes. Root's save fails; the
// file the name leads to keeps its contents.
TEST_F(SaveFileTest, AnotherNameOfAFileIsNotWrittenInPlaceWhenNoNewFileCanBeMade) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "other users' links need root";
    }
    const KernelSetting off("fs/protected_hardlinks", "0");
    if (!off.Set()) {
        GTEST_SKIP() << "fs.protected_hardlinks cannot be turned off here";
    }
    const QString tmp = Path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkdir(tmp));
    Tmpfs fs(tmp, "size=8m,nr_inodes=32,mode=1777");
    ASSERT_TRUE(fs.Mounted());
    const QString roots = tmp + QStringLiteral("/root");
    ASSERT_TRUE(QDir().mkdir(roots));
    const QString precious = roots + QStringLiteral("/precious");
    Write(precious, "tylko dla roota");
    ASSERT_EQ(::chmod(QFile::encodeName(precious).constData(), 0600), 0);
    const QString name = tmp + QStringLiteral("/konsola.txt");
    ASSERT_EQ(RunAs(kUnusedUid, QStringLiteral("ln"), {precious, name}), QByteArray());
    ASSERT_EQ(Stat(precious).st_nlink, nlink_t(2));
    UseUpInodes(roots);

    EXPECT_EQ(Attempt(name, kTooBig),
              QStringLiteral("cannot create: ") + platform::SystemErrorText(ENOSPC));
    EXPECT_EQ(Read(precious), QByteArray("tylko dla roota"));
    EXPECT_EQ(Stat(precious).st_nlink, nlink_t(2));
}

// Another user looks into the folder while root saves, after the first
// piece: whatever the file's name, nothing of the new contents can be
// opened by anyone but who may read the file.
TEST_F(SaveFileTest, OthersCannotReadTheNewContentsWhileTheyAreWritten) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "looking as other users needs root";
    }
    const struct {
        const char* what;
        bool existing;  // a 0600 file is replaced; else a new file is made
        bool named;     // as on a file system without unnamed files
    } cases[] = {
        {"over a file only its owner may read", true, false},
        {"a new file", false, false},
        {"over a file only its owner may read, named", true, true},
        {"a new file, named", false, true},
    };
    for (const auto& c : cases) {
        std::optional<atomicfiletesting::NoUnnamedFiles> named;
        if (c.named) {
            named.emplace();
        }
        const QString folder = MakeStickyFolder(Path(QStringLiteral("sticky")), 0);
        const QString name = folder + QStringLiteral("/konsola.txt");
        if (c.existing) {
            Write(name, "stare");
            ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0600), 0);
        }
        QByteArray seen;
        QStringList listed;
        const QByteArray first = "tajne dane, pierwsza czesc\n";
        const QByteArray second = "i druga\n";
        const platform::PieceVisitor pieces = [&](const platform::PieceWriter& write) {
            if (!write(first)) {
                return false;
            }
            if (seen.isEmpty()) {
                listed = Listing(folder);
                for (const uid_t peeker : {kNobody, kUnusedUid}) {
                    seen += RunAs(peeker, QStringLiteral("sh"),
                                  {QStringLiteral("-c"),
                                   QStringLiteral("for f in \"$1\"/* \"$1\"/.[!.]*; do "
                                                  "cat -- \"$f\" 2>/dev/null; done; echo ."),
                                   QStringLiteral("sh"), folder});
                }
            }
            return write(second);
        };
        const mode_t saved = ::umask(022);
        const QString error = MessageOf([&] { SaveFile(name, pieces); });
        ::umask(saved);

        ASSERT_EQ(error, QString()) << c.what;
        EXPECT_EQ(seen, QByteArray(".\n.\n")) << c.what << ": " << listed.join(' ').toStdString();
        // Unnamed where the file system has them: nothing to see at all.
        EXPECT_EQ(listed.size(), int(c.existing) + int(c.named)) << c.what;
        EXPECT_EQ(Read(name), first + second) << c.what;
        EXPECT_EQ(Mode(name), c.existing ? mode_t(0600) : mode_t(0644)) << c.what;
        EXPECT_EQ(Listing(folder), QStringList{QStringLiteral("konsola.txt")}) << c.what;
        QDir(folder).removeRecursively();
    }
}

// A save killed part-way leaves the old file as it was and nothing else.
TEST_F(SaveFileTest, SaveKilledPartWayLeavesNothingBehind) {
    const QString name = Path(QStringLiteral("konsola.txt"));
    Write(name, "stare");
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0600), 0);
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(started[0]);
        const platform::PieceVisitor pieces = [&](const platform::PieceWriter& write) {
            const bool written = write(QByteArray(1 << 20, 't'));
            (void)!::write(started[1], "w", 1);
            for (;;) {
                ::pause();  // until killed
            }
            return written;
        };
        platform::ReplaceFile(name, pieces);
        ::_exit(0);
    }
    ::close(started[1]);
    char byte = 0;
    ASSERT_EQ(::read(started[0], &byte, 1), 1);
    ::close(started[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    EXPECT_EQ(Listing(dir_.path()), QStringList{QStringLiteral("konsola.txt")});
    EXPECT_EQ(Read(name), QByteArray("stare"));
}

// A stop asked for (Cancel, the program's exit) before the first piece or
// after it. A new file next to the target just goes. Written in place (a
// read-only folder), the file is untouched before its first byte; once it has
// begun to change, the write goes on to its end, so the file is never left
// half written, neither the old contents nor the new.
TEST_F(SaveFileTest, StopKeepsTheOldFileOrInPlaceFinishesWhatHasBegun) {
    const QByteArray old = "stara zawartosc, dluzsza od pierwszego kawalka";
    const std::vector<QByteArrayView> pieces = {"nowa ", "zawartosc ", "w trzech kawalkach"};
    const struct {
        const char* what;
        bool inPlace;
        int stopAfter;        // pieces handed out when the stop is asked for
        const char* outcome;  // empty when done
        QByteArray contents;
    } cases[] = {
        {"new file, stop before the first piece", false, 0, "stopped", old},
        {"new file, stop after the first piece", false, 1, "stopped", old},
        {"in place, stop before the first piece", true, 0, "stopped", old},
        {"in place, stop after the first piece", true, 1, "", "nowa zawartosc w trzech kawalkach"},
    };
    int i = 0;
    for (const auto& c : cases) {
        const QString folder = Path(QStringLiteral("folder%1").arg(i++));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString name = folder + QStringLiteral("/konsola.txt");
        Write(name, old);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(name).constData(), kNobody, kNobody), 0);
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kNobody, kNobody), 0);
        }
        if (c.inPlace) {
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        }
        const QString outcome = AsUser([&] {
            int handedOut = 0;
            const platform::PieceVisitor visitor = [&](const platform::PieceWriter& write) {
                return std::all_of(pieces.begin(), pieces.end(), [&](QByteArrayView piece) {
                    const bool written = write(piece);
                    ++handedOut;
                    return written;
                });
            };
            const platform::StopAsked stop = [&] { return handedOut >= c.stopAfter; };
            int error = 0;
            const platform::ReplaceResult result =
                platform::ReplaceFile(name, visitor, &error, stop);
            return Outcome(result, error);
        });
        EXPECT_EQ(outcome, QString::fromLatin1(c.outcome)) << c.what;
        EXPECT_EQ(Read(name), c.contents) << c.what;
        EXPECT_EQ(Listing(folder), QStringList{QStringLiteral("konsola.txt")}) << c.what;
    }
}

}  // namespace
