#pragma once

#include <QString>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/system/Thread.h"

// What tests reach inside the thread class (Thread.cpp); for tests only.
namespace platform {

// Starts the system thread that runs body into thread: 0, or the error the
// system gave (EAGAIN, ENOMEM). Where TThread makes its thread, alone in its
// file (ThreadStart.cpp), so that a test program links a definition of its
// own in its place, a link-time seam (tests/support/ThreadStart.cpp: the
// failure for a scope, testsupport::ThreadCreationFailure): the program
// itself has no hook there.
int StartSystemThread(std::thread& thread, std::function<void()> body);

// What tests see that the program itself never asks about.
struct TThread::Testing {
    // Lets a thread created suspended run.
    static void Resume(TThread& thread) { thread.Release(true); }

    // The message of an error that escaped the thread's body, or empty.
    static QString FatalException(const TThread& thread) {
        std::lock_guard lock(thread.m_);
        return thread.fatal_;
    }
};

}  // namespace platform
