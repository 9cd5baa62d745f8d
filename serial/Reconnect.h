#pragma once

#include <QtGlobal>

#include "platform/system/PortProblem.h"

// How the port connection heals the link after an open has failed: what it
// waits for, as a pure function of what the open found. The connection
// (PortConnection::AfterFailedOpen) does what it gives.
namespace serial {

enum class Reconnect {
    WatchPath,      // absent: the path is watched, and opened when the device appears
    RetrySoon,      // a new node that refuses the user, as one does until udev has
                    // given it its group: tried again every Timing::deniedRetryMs
    WaitForHolder,  // another program has it: opened once that one lets go
    TerminalGone,   // a pseudo-terminal named by its own node has gone: its number
                    // goes to the next terminal opened, another program's, so
                    // nothing is waited for
    Stop,           // nothing changes by itself: it waits for the user
};

// What the failed open found.
struct FailedOpen {
    platform::PortProblem problem = platform::PortProblem::Other;
    bool pseudoTerminal = false;  // the path names a pseudo-terminal's own node
    qint64 nodeAgeMs = -1;        // how new the node is (platform::NodeAgeMs); -1: none
};

// newNodeMs: how long a node that refuses the user counts as new
// (Timing::deniedWindowMs).
Reconnect ReconnectAfter(const FailedOpen& failed, qint64 newNodeMs);

}  // namespace serial
