#pragma once

#include <QString>

namespace platform {

// The folder that holds the program's settings: $KONSOLA_CONFIG_DIR when set,
// else ${XDG_CONFIG_HOME:-$HOME/.config}/konsola. Not created here.
QString ConfigDir();

}  // namespace platform
