#pragma once

#include "platform/system/Hook.h"

// Thread creation that fails for tests. Every test program links
// tests/support/ThreadStart.cpp, its own platform::StartSystemThread (the
// link-time seam of ThreadTesting.h), which asks this hook first.
namespace testsupport {

// The error a thread's creation fails with (0: none, the thread is made).
using ThreadCreationError = platform::Hook<int()>;
extern ThreadCreationError threadCreationError;

// For its scope, making a thread fails with error, as the system would
// report it (EAGAIN, ENOMEM).
class ThreadCreationFailure : public ThreadCreationError::Scope {
public:
    explicit ThreadCreationFailure(int error)
        : Scope(threadCreationError, [error] { return error; }) {}
};

}  // namespace testsupport
