// What a failed open leads to: the connection's policy, case by case.
#include <gtest/gtest.h>

#include "serial/Reconnect.h"

namespace {

using platform::PortProblem;
using serial::FailedOpen;
using serial::Reconnect;

// Two fields beside the problem can change the step: for Gone the flag turns WatchPath into
// TerminalGone, and for Denied the node's age picks RetrySoon or Stop.
TEST(Reconnect, WhatAFailedOpenLeadsTo) {
    // The window is half open: a refusal at age 4999 is still retried, one at 5000 stops. The age
    // -1 means there is no node, so it must stop too, although it is less than 5000.
    constexpr qint64 kNewNodeMs = 5000;
    const struct {
        const char* what;
        // In order: the problem, whether the path is a pseudo-terminal's own node, and the node's
        // age in milliseconds.
        FailedOpen failed;
        // Rows that expect Stop at age 0 show that a new node excuses only Denied.
        Reconnect step;
    } cases[] = {
        {"absent", {PortProblem::Gone, false, -1}, Reconnect::WatchPath},
        {"a pseudo-terminal's own node gone",
         {PortProblem::Gone, true, -1},
         Reconnect::TerminalGone},
        {"a node just made refuses the user",
         {PortProblem::Denied, false, 0},
         Reconnect::RetrySoon},
        {"refused at the end of the window",
         {PortProblem::Denied, false, kNewNodeMs - 1},
         Reconnect::RetrySoon},
        {"refused once the window has passed",
         {PortProblem::Denied, false, kNewNodeMs},
         Reconnect::Stop},
        {"refused with no node to tell the age of",
         {PortProblem::Denied, false, -1},
         Reconnect::Stop},
        {"a new pseudo-terminal refuses the user",
         {PortProblem::Denied, true, 10},
         Reconnect::RetrySoon},
        {"another program has it", {PortProblem::InUse, false, 10}, Reconnect::WaitForHolder},
        {"another program has a pseudo-terminal",
         {PortProblem::InUse, true, -1},
         Reconnect::WaitForHolder},
        {"no UART, however new", {PortProblem::NoUart, false, 0}, Reconnect::Stop},
        {"the kernel's console", {PortProblem::KernelConsole, false, 0}, Reconnect::Stop},
        {"no serial port", {PortProblem::NotSerialPort, false, 0}, Reconnect::Stop},
        {"another device than the one locked",
         {PortProblem::DeviceChanged, false, 0},
         Reconnect::Stop},
        {"anything else", {PortProblem::Other, false, 0}, Reconnect::Stop},
    };
    for (const auto& c : cases) {
        // The window is an argument, so the limits are tested without waiting.
        EXPECT_EQ(serial::ReconnectAfter(c.failed, kNewNodeMs), c.step) << c.what;
    }
}

}  // namespace
