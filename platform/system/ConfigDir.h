#pragma once

#include <sys/types.h>

#include <QString>

namespace platform {

// The folder that holds the program's settings: $KONSOLA_CONFIG_DIR when set,
// else ${XDG_CONFIG_HOME:-HOME/.config}/konsola, where a relative
// XDG_CONFIG_HOME counts as unset (as the XDG rules have it) and HOME is
// $HOME, except for root: its own home folder (getpwuid), since "sudo -E" and
// "su" without "-" keep the user's HOME. Not created here.
QString ConfigDir();

// Whether a settings folder or file of this owner is the user's to use: the
// user's own (the effective user), or root's. Anything of another user's is
// not, as OpenSSH's StrictModes would have it: it could hold what that user
// wants this program to read, or lead where they want it to write.
bool TrustedOwner(uid_t owner);

// Why the settings folder path may not be used, in words; empty when it may.
// It must belong to the user or root; one that does not exist yet is made in
// the nearest folder above it that does, which must. (Whether the user may
// open or write it is the file system's to say.)
QString ConfigDirProblem(const QString& path);

// Makes the folder path, and every missing folder above it, mode 0700: only
// the user may look inside, open what is there or lock it. Folders that
// exist are left as they are; nothing is made where ConfigDirProblem says
// no. True when path is a folder the user may use afterwards.
bool MakeConfigDir(const QString& path);

}  // namespace platform
