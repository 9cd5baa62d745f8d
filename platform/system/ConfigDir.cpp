/*
 * Picks the settings folder from the environment, judges by its owner whether it may be used, and
 * creates it. ConfigDirProblem looks at the folder itself, or at its nearest existing ancestor
 * while it is missing; MakeConfigDir asks it before the first mkdir and checks the owner again at
 * the end.
 */
#include "platform/system/ConfigDir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cerrno>

#include "platform/system/Paths.h"

namespace platform {

namespace {

// The home folder the settings go under.
QString HomeFolder() {
    if (::geteuid() == 0) {
        // Root's own, whatever HOME the user's session left it.
        const passwd* entry = ::getpwuid(0);
        return entry != nullptr && entry->pw_dir != nullptr ? QFile::decodeName(entry->pw_dir)
                                                            : QStringLiteral("/root");
    }
    return QDir::homePath();
}

}  // namespace

QString ConfigDir() {
    const QString own = qEnvironmentVariable("KONSOLA_CONFIG_DIR");
    if (!own.isEmpty()) {
        return own;
    }
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!base.startsWith(u'/')) {
        base = HomeFolder() + QLatin1String("/.config");
    }
    return base + QLatin1String("/konsola");
}

bool TrustedOwner(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

QString ConfigDirProblem(const QString& path) {
    QByteArray folder = QFile::encodeName(path);
    struct stat st {};
    if (::stat(folder.constData(), &st) == 0) {
        return TrustedOwner(st.st_uid)
                   ? QString()
                   : QCoreApplication::translate("platform::ConfigDir",
                                                 "%1 belongs to another user (uid %2)")
                         .arg(path, QString::number(st.st_uid));
    }
    // It would be made in the nearest folder above it that exists.
    while (errno == ENOENT && folder != "/" && folder != ".") {
        // With /home/u/.config and the konsola folder in it both missing, the walk tries
        // /home/u/.config, then judges /home/u. Each failed stat sets errno afresh for the loop's
        // test, so an error other than ENOENT ends the walk with no problem reported.
        folder = FolderOf(folder);
        if (::stat(folder.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode) && !TrustedOwner(st.st_uid)) {
                return QCoreApplication::translate(
                           "platform::ConfigDir",
                           "%1 cannot be made in %2, which belongs to another user (uid %3)")
                    .arg(path, QFile::decodeName(folder), QString::number(st.st_uid));
            }
            break;
        }
    }
    return {};
}

bool MakeConfigDir(const QString& path) {
    if (!ConfigDirProblem(path).isEmpty()) {
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    // From the top down, so each folder is made by this call with its mode.
    for (qsizetype slash = native.indexOf('/', 1); slash >= 0;
         slash = native.indexOf('/', slash + 1)) {
        // The search starts at 1 to skip the root slash: /a/b/c makes /a, then /a/b, and the mkdir
        // after the loop makes the whole path. EEXIST is the normal case for the upper folders.
        if (::mkdir(native.left(slash).constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    // EEXIST also comes back for a plain file, or for a folder made by someone else since the
    // first check, so what stands there now decides.
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && TrustedOwner(st.st_uid);
}

}  // namespace platform
