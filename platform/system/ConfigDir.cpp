#include "platform/system/ConfigDir.h"

#include <QDir>

namespace platform {

QString ConfigDir() {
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

}  // namespace platform
