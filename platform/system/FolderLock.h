#pragma once

#include <QString>

namespace platform {

// An exclusive lock on a folder (flock on the folder itself), held for the
// object's life. Writers of the settings files in the folder take it around
// reading, changing and writing one, so that two running programs never
// write over each other's change. Waits for a holder in another process.
// With create, a missing folder (and the folders above it) is made first.
class FolderLock {
public:
    explicit FolderLock(const QString& folder, bool create = false);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // False when the folder could not be opened or locked.
    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace platform
