/*
 * Maps the reason an open failed to what the connection should wait for, keeping no state.
 */
#include "serial/Reconnect.h"

namespace serial {

using platform::PortProblem;

Reconnect ReconnectAfter(const FailedOpen& failed, qint64 newNodeMs) {
    switch (failed.problem) {
        case PortProblem::Gone:
            return failed.pseudoTerminal ? Reconnect::TerminalGone : Reconnect::WatchPath;
        case PortProblem::Denied:
            // With newNodeMs at 5000, a node aged 1200 is tried again and one aged 5000 is not; an
            // unknown age, -1, also stops.
            return failed.nodeAgeMs >= 0 && failed.nodeAgeMs < newNodeMs ? Reconnect::RetrySoon
                                                                         : Reconnect::Stop;
        case PortProblem::InUse:
            return Reconnect::WaitForHolder;
        case PortProblem::NoUart:
        case PortProblem::KernelConsole:
        case PortProblem::NotSerialPort:
        case PortProblem::DeviceChanged:
        case PortProblem::Other:
            break;
    }
    return Reconnect::Stop;
}

}  // namespace serial
