#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <chrono>
#include <vector>

#include "serial/ConsoleLink.h"
#include "tests/support/TempConfig.h"

namespace serialtest {

// Stands in for the main window: records the status line and every chunk
// handed to Replace selection, and checks both come on the UI thread.
class RecordingConsole : public serial::ConsoleLink {
public:
    void SetStatusText(const QString& text, const QString& why) override {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        status = text;
        reason = why;
        statuses.push_back(text);
    }
    void ReplaceSel(const char* bytes, std::size_t n) override {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        chunks.emplace_back(bytes, qsizetype(n));
        times.push_back(std::chrono::steady_clock::now());
        text.append(bytes, qsizetype(n));
    }

    std::vector<qsizetype> Sizes() const {
        std::vector<qsizetype> sizes;
        for (const QByteArray& chunk : chunks) {
            sizes.push_back(chunk.size());
        }
        return sizes;
    }

    QString status;
    QString reason;
    std::vector<QString> statuses;  // every status text, in order
    std::vector<QByteArray> chunks;
    std::vector<std::chrono::steady_clock::time_point> times;  // when each chunk came
    QByteArray text;
};

// Runs the UI thread's event loop until pred holds or the time is up.
template <class Pred>
bool WaitFor(Pred pred, int ms = 10000) {
    return QTest::qWaitFor(pred, ms);
}

}  // namespace serialtest
