#pragma once

#include <mutex>

#include "platform/system/HandOver.h"

// What tests reach inside the hand-over (HandOver.cpp); for tests only.
namespace platform {

// What tests see that the program itself never asks about.
struct UiHandOver::Testing {
    // Whether a sender's call waits in the slot for the UI thread to serve it.
    static bool CallWaiting(const UiHandOver& handOver) {
        std::lock_guard lock(handOver.m_);
        return handOver.slot_ == Slot::Pending;
    }
};

}  // namespace platform
