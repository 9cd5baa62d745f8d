/*
 * Turns the errno of a failed device open into a PortFailure, and a PortFailure into text for the
 * user. WhyOpenFailed sorts the error into a problem and, for refused access, has NoAccessAdvice
 * read the node's owner, group and mode at that moment. The advice compares that group with the
 * groups this process has and with those the account databases give the user, since the two can
 * differ until the next login. Text later only puts the stored findings together, without looking
 * at the device again.
 */
#include "platform/system/PortProblem.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/system/Comm.h"
#include "platform/system/Exception.h"
#include "platform/system/SerialDevices.h"

namespace platform {

namespace {

// An account or a group as the system's databases have it: found is null
// where there is none; buffer holds its strings.
struct Account {
    explicit Account(uid_t uid) {
        if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0) {
            found = nullptr;
        }
    }
    passwd entry{};
    std::vector<char> buffer = std::vector<char>(16384);
    // Points at entry, whose strings lie in buffer, so a copy of this struct would still point
    // into the original.
    passwd* found = nullptr;
};

struct Group {
    explicit Group(gid_t number) : gid(number) {
        if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0) {
            found = nullptr;
        }
    }
    gid_t gid;
    group entry{};
    // The member list has to fit in here as well as the name. If it does not, the call fails and
    // the group counts as not found: it is shown by its number.
    std::vector<char> buffer = std::vector<char>(65536);
    group* found = nullptr;
};

// A user's or a group's name; its number where the system has none.
QString UserName(uid_t uid) {
    const Account account(uid);
    return account.found != nullptr ? QString::fromLocal8Bit(account.found->pw_name)
                                    : QString::number(uid);
}

QString GroupName(const Group& group) {
    return group.found != nullptr ? QString::fromLocal8Bit(group.found->gr_name)
                                  : QString::number(group.gid);
}

// Whether this process has the group now.
bool InGroupNow(gid_t gid) {
    // getgroups need not list the effective group, so it is compared on its own.
    if (::getegid() == gid) {
        return true;
    }
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) {
        return false;
    }
    std::vector<gid_t> groups(std::size_t(n), 0);
    const int got = ::getgroups(n, groups.data());
    // A failed second call gives -1, so got is tested before it is used as an offset.
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Whether the user's account is in the group (as the group database says),
// which takes effect in the sessions begun after it was added.
bool MemberOf(const Group& group) {
    const Account user(::geteuid());
    if (user.found == nullptr) {
        return false;
    }
    // The primary group stands in the account's own entry and is often missing from the group's
    // member list. This test also works when the group has no entry.
    if (user.found->pw_gid == group.gid) {
        return true;
    }
    if (group.found == nullptr) {
        return false;
    }
    for (char** member = group.found->gr_mem; *member != nullptr; ++member) {
        if (std::strcmp(*member, user.found->pw_name) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Empty when the node cannot be looked at; Text then shows the system's error alone.
QString NoAccessAdvice(const QByteArray& node) {
    struct stat st {};
    if (node.isEmpty() || ::stat(node.constData(), &st) != 0) {
        return {};
    }
    const QString path = QFile::decodeName(node);
    const Group group(st.st_gid);
    const QString groupName = GroupName(group);
    // Both bits are needed: mode 0660 passes, while with 0640 joining the group would not allow
    // writing.
    const bool groupMayOpen = (st.st_mode & S_IRGRP) != 0 && (st.st_mode & S_IWGRP) != 0;
    // Joining is advised only where it would help: not for group 0, and not when the process
    // already has the group and was refused all the same.
    if (groupMayOpen && st.st_gid != 0 && !InGroupNow(st.st_gid)) {
        if (MemberOf(group)) {
            return QCoreApplication::translate(
                       "PortProblem",
                       "no access to %1 (group %2): you are in the group, but this session "
                       "began before you were added; log in again")
                .arg(path, groupName);
        }
        return QCoreApplication::translate("PortProblem",
                                           "no access to %1 (group %2): add yourself to the "
                                           "group with `sudo usermod -aG %2 $USER` and log in "
                                           "again")
            .arg(path, groupName);
    }
    // The mask drops the file type and keeps the permission bits: a character device with st_mode
    // 020600 is shown as 0600.
    return QCoreApplication::translate("PortProblem",
                                       "no access to %1 (owner %2, group %3, mode %4)")
        .arg(path, UserName(st.st_uid), groupName,
             QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
}

QString PortFailure::Text() const {
    switch (problem) {
        case PortProblem::InUse: {
            // Uses the text of EBUSY, whichever code was classified as busy.
            QString text = SystemErrorText(EBUSY);
            if (holder.has_value()) {
                text += QLatin1Char('\n') + InUseText(*holder);
            }
            // Independent of the holder: the note is added whether or not one was found.
            if (lookCutShort) {
                text += QLatin1Char('\n') + LookCutShortText();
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
        case PortProblem::Denied:
            return advice.isEmpty() ? SystemErrorText(error)
                                    : SystemErrorText(error) + QLatin1Char('\n') + advice;
        case PortProblem::Gone:
        case PortProblem::Other:
            break;
    }
    return SystemErrorText(error);
}

PortFailure WhyOpenFailed(const QByteArray& path, int error, const OpenDetails& details) {
    PortFailure failure;
    failure.error = error;
    failure.lookCutShort = details.lookCutShort;
    // ENOTTY and ESTALE have meanings of their own here, so they are settled before the general
    // classification.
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
            // The node already resolved for the open is preferred; the path is resolved again only
            // when there is none.
            failure.advice = NoAccessAdvice(details.real.isEmpty() ? RealPath(path) : details.real);
            break;
        case DeviceFailure::Busy:
            failure.problem = PortProblem::InUse;
            failure.holder = details.holder;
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

// Leaves error unset by any call, as Text does not read it for this problem.
PortFailure KernelConsoleFailure() {
    PortFailure failure;
    failure.problem = PortProblem::KernelConsole;
    return failure;
}

}  // namespace platform
