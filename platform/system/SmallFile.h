#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// A settings file read whole. Reading never blocks and never takes more than
// limit bytes: what is not a regular file (a fifo or a device put in its
// place) or is larger than limit is not read at all, and a file that changes
// while it is read is not taken for what it holds.
struct SmallFile {
    enum class State {
        Read,        // bytes holds the whole file
        Missing,     // no such file
        NotRegular,  // a folder, fifo, device or socket
        TooLarge,    // more than the limit
        Changing,    // it changed while being read (written in place by someone)
        Unreadable,  // any other failure; error tells why
    };
    State state = State::Missing;
    QByteArray bytes;
    int error = 0;  // errno, for Unreadable

    bool Ok() const { return state == State::Read; }
    // Why the file could not be used, in words; empty when it was read.
    QString Problem() const;
};

SmallFile ReadSmallFile(const QString& path, qint64 limit);

}  // namespace platform
