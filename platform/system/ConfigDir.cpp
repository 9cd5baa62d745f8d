/*
 * Works out the settings folder from the environment, and makes a folder with its parents on
 * request.
 */
#include "platform/system/ConfigDir.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <cerrno>

namespace platform {

QString ConfigDir() {
    // A variable set to the empty string counts as unset.
    const QString own = qEnvironmentVariable("KONSOLA_CONFIG_DIR");
    if (!own.isEmpty()) {
        return own;
    }
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) {
        base = QDir::homePath() + QLatin1String("/.config");
    }
    return base + QLatin1String("/konsola");
}

bool MakeConfigDir(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // From the top down, so each folder is made by this call with its mode.
    for (qsizetype slash = native.indexOf('/', 1); slash >= 0;
         slash = native.indexOf('/', slash + 1)) {
        // For "/a/b/c" the loop makes "/a" and "/a/b"; the last part is made after it.
        if (::mkdir(native.left(slash).constData(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    // EEXIST also arises for a plain file, so this check decides; stat accepts a link to a folder.
    struct stat st {};
    return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform
