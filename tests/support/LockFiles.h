#pragma once
// The lock files of serial programs as tests write and expect them, spelt out
// here rather than taken from the code under test.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QByteArray>
#include <string>

namespace testsupport {

// What a program holding a lock writes into it: its pid right-aligned in ten
// columns and a newline, as minicom does ("      3490\n").
inline QByteArray PidText(qint64 pid) {
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

// "LCK..pts_N" for the port end of pseudo-terminal N, the number taken from
// the node's device number (devpts has majors 136 to 143, 256 minors each),
// not from its path.
inline QByteArray PtyLockName(const std::string& portPath) {
    struct stat st {};
    if (::stat(portPath.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || major(st.st_rdev) < 136 ||
        major(st.st_rdev) > 143) {
        return "<not a pseudo-terminal: " + QByteArray::fromStdString(portPath) + '>';
    }
    const unsigned number = (major(st.st_rdev) - 136) * 256 + minor(st.st_rdev);
    return "LCK..pts_" + QByteArray::number(number);
}

}  // namespace testsupport
