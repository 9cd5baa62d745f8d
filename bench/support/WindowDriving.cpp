/*
 * Runs an event loop until a polled condition holds, and fills a console from one prebuilt block
 * of log lines.
 */
#include "bench/support/WindowDriving.h"

#include <QByteArray>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

#include "console/view/Console.h"

void RunUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    check.start(2);
    // A condition that already holds returns without entering the loop.
    if (!done()) {
        loop.exec();
    }
}

void Fill(Console& console, qint64 size) {
    QByteArray block;
    for (int i = 0; block.size() < 1000 * 1000; ++i) {
        block += "Pomiar " + QByteArray::number(i) +
                 ": temperatura 23,5 \xb0"
                 "C, wilgotno\x9c\xe6 40%\r\n";
    }
    // The block repeats, line numbers included; the last append is cut to the bytes left, possibly
    // within a line.
    for (qint64 left = size; left > 0;) {
        const qsizetype n = qsizetype(std::min<qint64>(left, block.size()));
        console.Append(block.constData(), std::size_t(n));
        left -= n;
    }
}
