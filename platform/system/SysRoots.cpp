#include "platform/system/SysRoots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/system/ConfigDir.h"
#include "platform/system/Exception.h"
#include "platform/system/SysRootsTesting.h"

namespace platform {

namespace {

// Why the tree at folder may not stand in for the system, in words; empty
// when it may. The tree decides what the program names, locks and opens, so
// it must be the user's own and on a way nobody else may change: every
// folder above it the user's or root's, and none that others may write
// unless its sticky bit keeps each name to its owner (/tmp). And the program
// must run as one user: where its real and effective users differ, its
// environment is someone else's to set.
QString TreeProblem(const QByteArray& folder) {
    if (::getuid() != ::geteuid() || ::getgid() != ::getegid()) {
        return QCoreApplication::translate("platform::SysRoots",
                                           "the real and effective users differ");
    }
    if (!folder.startsWith('/')) {
        return QCoreApplication::translate("platform::SysRoots", "it is not an absolute path");
    }
    // The folders from the top down to the tree itself.
    std::vector<QByteArray> way{"/"};
    for (const QByteArray& name : folder.split('/')) {
        if (name.isEmpty() || name == ".") {
            continue;
        }
        if (name == "..") {
            return QCoreApplication::translate("platform::SysRoots", "it is not an absolute path");
        }
        way.push_back((way.size() == 1 ? QByteArray() : way.back()) + '/' + name);
    }
    for (std::size_t i = 0; i < way.size(); ++i) {
        const QString name = QFile::decodeName(way[i]);
        const bool tree = i + 1 == way.size();
        struct stat st {};
        if (::stat(way[i].constData(), &st) != 0) {
            return name + QStringLiteral(": ") + SystemErrorText(errno);
        }
        if (!S_ISDIR(st.st_mode)) {
            return QCoreApplication::translate("platform::SysRoots", "%1 is not a folder")
                .arg(name);
        }
        if (tree ? st.st_uid != ::geteuid() : !TrustedOwner(st.st_uid)) {
            return QCoreApplication::translate("platform::SysRoots",
                                               "%1 belongs to another user (uid %2)")
                .arg(name, QString::number(st.st_uid));
        }
        const bool sticky = (st.st_mode & S_ISVTX) != 0 && !tree;
        if ((st.st_mode & S_IWOTH) != 0 && !sticky) {
            return QCoreApplication::translate("platform::SysRoots", "anyone may change %1")
                .arg(name);
        }
    }
    return {};
}

SysRoots FromEnvironment() {
    const QByteArray own = qgetenv("KONSOLA_SYSTEM_ROOT");
    if (own.isEmpty()) {
        return {};
    }
    const QString problem = TreeProblem(own);
    if (!problem.isEmpty()) {
        // Said where whoever set the variable (a test, a script) looks.
        const QString text =
            QCoreApplication::translate("platform::SysRoots",
                                        "konsola: KONSOLA_SYSTEM_ROOT=%1 is not used: %2")
                .arg(QFile::decodeName(own), problem);
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return {};
    }
    return RootsUnder(own);
}

}  // namespace

SysRoots RootsUnder(const QByteArray& folder) {
    SysRoots roots;
    roots.sys = folder + "/sys";
    roots.dev = folder + "/dev";
    roots.lock = folder + "/lock";
    roots.consoles = folder + "/consoles";
    return roots;
}

SysRoots Roots() {
    if (auto own = sysrootstesting::rootsInUse.Call()) {
        return *own;
    }
    static const SysRoots roots = FromEnvironment();
    return roots;
}

}  // namespace platform

namespace sysrootstesting {

RootsInUse rootsInUse;

platform::SysRoots RootsFromEnvironment() {
    return platform::FromEnvironment();
}

}  // namespace sysrootstesting
