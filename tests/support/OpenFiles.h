#pragma once
// What another process has open, as procfs shows it.
#include <QDir>
#include <QFile>
#include <QString>

namespace testsupport {

// Whether the process pid has the file at path open: path as the links in
// /proc/PID/fd name it (the real path, links resolved).
inline bool HasOpen(qint64 pid, const QString& path) {
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds + '/' + fd) == path) {
            return true;
        }
    }
    return false;
}

}  // namespace testsupport
