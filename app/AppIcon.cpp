#include "app/AppIcon.h"

#include <QPixmap>

// The resource lives in a static library: nothing would pull it into the
// program unless it is initialised by name.
static void InitResources() {
    Q_INIT_RESOURCE(konsola);
}

QIcon AppIcon() {
    static const bool loaded = (InitResources(), true);
    (void)loaded;
    return QIcon(QPixmap(QStringLiteral(":/icons/konsola.xpm")));
}
