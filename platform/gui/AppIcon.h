#pragma once

#include <QIcon>

namespace platform {

// The program's icon (a serial connector plug with its cable, 16 x 16),
// compiled into the program; the application and every window use it.
QIcon AppIcon();

}  // namespace platform
