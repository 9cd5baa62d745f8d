#pragma once

#include <QString>

namespace platform {

// The lock that writers of the settings files in a folder (the registry
// store, the ports file) hold around reading, changing and writing one, so
// that two running programs never write over each other's change: flock on
// the file ".lock" in the folder, made 0600 where it is missing. Never the
// folder itself, which anyone who may open it could lock; never a folder of
// another user's (ConfigDirProblem); and a ".lock" that is no regular file
// of the user's (or root's) is not opened at all.
//
// A holder in another process is waited for, trying again without blocking,
// for at most two seconds; then Held() is false, and the caller does not
// write, so the files stay as they were. No thread, the UI thread included,
// waits longer than that. With create, a missing folder (and the folders
// above it) is made first, for the user alone (MakeConfigDir).
class FolderLock {
public:
    explicit FolderLock(const QString& folder, bool create = false);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // False when the lock file could not be opened, or stayed locked.
    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace platform
