#pragma once

#include <QString>

namespace platform {

// The folder that holds the program's settings: $KONSOLA_CONFIG_DIR when set,
// else ${XDG_CONFIG_HOME:-$HOME/.config}/konsola. Not created here.
QString ConfigDir();

// Makes the folder path, and every missing folder above it, mode 0700: only
// the user may look inside, open what is there or lock it. Folders that
// exist are left as they are. True when path is a folder afterwards.
bool MakeConfigDir(const QString& path);

}  // namespace platform
