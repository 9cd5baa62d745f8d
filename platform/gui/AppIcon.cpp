#include "platform/gui/AppIcon.h"

#include <QPixmap>

// The resource lives in a static library: nothing would pull it into the
// program unless it is initialised by name (outside any namespace).
static void InitIconResource() {
    Q_INIT_RESOURCE(konsola);
}

namespace platform {

QIcon AppIcon() {
    static const bool loaded = (InitIconResource(), true);
    (void)loaded;
    return QIcon(QPixmap(QStringLiteral(":/icons/konsola.xpm")));
}

}  // namespace platform
