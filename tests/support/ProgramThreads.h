#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

namespace testsupport {

namespace detail {

// A thread's name as the kernel keeps it (at most 15 bytes), without its
// line end; empty once the thread has gone.
inline QByteArray ThreadName(const QString& tid) {
    const QByteArray path = QFile::encodeName("/proc/self/task/" + tid + "/comm");
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? QByteArray(buf, n).trimmed() : QByteArray();
}

// The threads of this process, by id.
inline QStringList Threads() {
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

}  // namespace detail

// How many threads this process has made itself, besides the one it started
// on. konsola makes every thread of its own through platform::TThread (a
// std::thread): one that names itself takes a name beginning "konsola-"
// (platform::NameThisThread), the others keep the name of the thread that
// made them, the program's own. Qt names every thread it starts (a QThread
// after its object or class name, the pool's threads too), so those do not
// count. A sanitizer's helper thread may count, for the whole run: compare
// counts taken in one test.
inline int ProgramThreads() {
    const QString main = QString::number(::getpid());
    const QByteArray programName = detail::ThreadName(main);
    int count = 0;
    for (const QString& tid : detail::Threads()) {
        const QByteArray name = detail::ThreadName(tid);
        if (tid != main && (name == programName || name.startsWith("konsola-"))) {
            ++count;
        }
    }
    return count;
}

// How many threads of this process have the name (one a thread gave itself,
// platform::NameThisThread).
inline int ThreadsNamed(const QByteArray& name) {
    int count = 0;
    for (const QString& tid : detail::Threads()) {
        count += detail::ThreadName(tid) == name ? 1 : 0;
    }
    return count;
}

}  // namespace testsupport
