#pragma once

#include <cerrno>

#include "platform/system/Hook.h"

// Test seams of ReplaceFile (AtomicFile.cpp); for tests only.
namespace atomicfiletesting {

// Stands in for the opening of the new file without a name in the folder
// (openat with O_TMPFILE): the descriptor, or -1 with errno.
using OpenUnnamed = platform::Hook<int(int folder)>;
extern OpenUnnamed openUnnamed;

// For its scope, the file system has no unnamed files (EOPNOTSUPP), so
// ReplaceFile gives its new file a name from the start.
class NoUnnamedFiles : public OpenUnnamed::Scope {
public:
    NoUnnamedFiles()
        : Scope(openUnnamed, [](int) {
              errno = EOPNOTSUPP;
              return -1;
          }) {}
};

}  // namespace atomicfiletesting
