#pragma once

#include <QString>
#include <mutex>

#include "platform/system/HandOver.h"
#include "platform/system/Thread.h"

// What tests see inside platform objects that the program itself never asks
// about, through the friend access those classes give these probes.
namespace testsupport {

struct ThreadProbe {
    // Lets a thread created suspended run.
    static void Resume(platform::TThread& thread) { thread.Release(true); }

    // The message of an error that escaped the thread's body, or empty.
    static QString FatalException(const platform::TThread& thread) {
        std::lock_guard lock(thread.m_);
        return thread.fatal_;
    }
};

struct HandOverProbe {
    // Whether a sender's call waits in the slot for the UI thread to serve it.
    static bool CallWaiting(const platform::UiHandOver& handOver) {
        std::lock_guard lock(handOver.m_);
        return handOver.slot_ == platform::UiHandOver::Slot::Pending;
    }
};

}  // namespace testsupport
