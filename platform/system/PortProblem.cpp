/*
 * Turns the error number of a failed open into a reason, and the reason into text for the user.
 * WhyOpenFailed sorts the error and, for a busy device only, has Holder search for the program in
 * the way. Text then works from the fields stored in the PortFailure, without another look at the
 * device.
 */
#include "platform/system/PortProblem.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <cerrno>

#include "platform/system/Comm.h"
#include "platform/system/Exception.h"
#include "platform/system/PortLock.h"
#include "platform/system/SerialDevices.h"
#include "platform/system/SysRoots.h"

namespace platform {

namespace {

// Who holds the device at path: the live owner of its lock file, else a
// process that has it open.
std::optional<PortUser> Holder(const QByteArray& path) {
    DeviceNode node{RealPath(path)};
    if (node.real.isEmpty()) {
        return std::nullopt;
    }
    // The lock is asked first: it names its owner in one small file, while OtherOpener walks the
    // open files of other processes. An owner with pid 0 ends the search as well.
    if (std::optional<PortUser> owner = LockOwner(LockFileNamed(node.real, Roots().lock))) {
        return owner;
    }
    // Where stat fails or finds no character device, the number stays 0 and OtherOpener compares
    // paths instead.
    struct stat st {};
    if (::stat(node.real.constData(), &st) == 0 && S_ISCHR(st.st_mode)) {
        node.number = st.st_rdev;
    }
    return OtherOpener(node);
}

}  // namespace

QString PortFailure::Text() const {
    switch (problem) {
        case PortProblem::InUse: {
            QString text = SystemErrorText(EBUSY);
            if (holder.has_value()) {
                text += QLatin1Char('\n') + InUseText(*holder);
            }
            return text;
        }
        case PortProblem::NoUart:
            return QCoreApplication::translate("PortProblem",
                                               "no serial hardware stands behind this device");
        case PortProblem::KernelConsole:
            return QCoreApplication::translate("PortProblem",
                                               "the kernel's console is on this port");
        case PortProblem::NotSerialPort:
            return QCoreApplication::translate("PortProblem", "not a serial port");
        case PortProblem::DeviceChanged:
            return QCoreApplication::translate(
                "PortProblem",
                "the path led to another device when it was opened than when "
                "it was locked");
        case PortProblem::Gone:
        case PortProblem::Denied:
        case PortProblem::Other:
            break;
    }
    return SystemErrorText(error);
}

PortFailure WhyOpenFailed(const QByteArray& path, int error) {
    PortFailure failure;
    failure.error = error;
    // ENOTTY and ESTALE are picked out before ClassifyFailure, as the classes below have no place
    // for their reasons.
    if (error == ENOTTY) {
        failure.problem = PortProblem::NotSerialPort;
        return failure;
    }
    if (error == ESTALE) {
        failure.problem = PortProblem::DeviceChanged;
        return failure;
    }
    switch (ClassifyFailure(error)) {
        case DeviceFailure::Gone:
            failure.problem = PortProblem::Gone;
            break;
        case DeviceFailure::Denied:
            failure.problem = PortProblem::Denied;
            break;
        case DeviceFailure::Busy:
            failure.problem = PortProblem::InUse;
            failure.holder = Holder(path);
            break;
        case DeviceFailure::NoHardware:
            failure.problem = PortProblem::NoUart;
            break;
        case DeviceFailure::Other:
            failure.problem = PortProblem::Other;
            break;
    }
    return failure;
}

PortFailure KernelConsoleFailure() {
    // No open was tried, so the error is 0; Text has its own wording for this reason and does not
    // read it.
    return PortFailure{PortProblem::KernelConsole, 0, std::nullopt};
}

}  // namespace platform
