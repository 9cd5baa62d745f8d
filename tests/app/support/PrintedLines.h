#pragma once

#include <QStringList>

#include "console/view/Console.h"
#include "platform/system/CodePage.h"

namespace apptest {

// The console's display lines as printed text reads: blanks collapsed, empty
// lines (which print nothing) left out.
inline QStringList PrintedLines(const Console& console) {
    QStringList lines;
    for (qint64 i = 0; i < console.LineCount(); ++i) {
        const QString line = platform::cp1250::Decode(console.Line(i)).simplified();
        if (!line.isEmpty()) {
            lines << line;
        }
    }
    return lines;
}

}  // namespace apptest
