#pragma once

#include <sys/types.h>

#include <QTemporaryDir>
#include <vector>

// Processes that share one table of open files (clone with CLONE_FILES), as
// any user can make them within the default limits: what a look through
// procfs for a device's openers meets at its worst. Each file is one of its
// own, named in a device folder (/dev/shm), so that each is asked about.
// The processes end with the object.
class SharedTable {
public:
    SharedTable(int processes, int files);
    ~SharedTable();
    SharedTable(const SharedTable&) = delete;
    SharedTable& operator=(const SharedTable&) = delete;

    // All of them run, with their files open.
    bool Made() const { return made_; }
    // The files each has open (fewer than asked where the limit is lower).
    int Files() const { return files_; }

private:
    QTemporaryDir folder_;
    std::vector<pid_t> pids_;
    int files_ = 0;
    bool made_ = false;
};
