#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <chrono>
#include <vector>

#include "serial/ConsoleLink.h"

namespace serialtest {

// A settings folder of the test's own, named by KONSOLA_CONFIG_DIR while it lives.
class TempConfig {
public:
    TempConfig() {
        EXPECT_TRUE(temp_.isValid());
        dir_ = temp_.path() + "/konsola";
        QDir().mkpath(dir_);
        qputenv("KONSOLA_CONFIG_DIR", QFile::encodeName(dir_));
    }
    ~TempConfig() { qunsetenv("KONSOLA_CONFIG_DIR"); }

    const QString& Dir() const { return dir_; }
    QString Root() const { return temp_.path(); }
    QString Path(const char* name) const { return dir_ + '/' + name; }
    void Put(const char* name, const QByteArray& bytes) const {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray Get(const char* name) const {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Points KONSOLA_CONFIG_DIR elsewhere (the folder is removed with the test's).
    void MoveTo(const QString& dir) {
        dir_ = dir;
        qputenv("KONSOLA_CONFIG_DIR", QFile::encodeName(dir_));
    }

private:
    QTemporaryDir temp_;
    QString dir_;
};

// Stands in for the main window: records the status line and every chunk
// handed to Replace selection, and checks both come on the UI thread.
class RecordingConsole : public serial::ConsoleLink {
public:
    void SetStatusText(const QString& text, const QString& why) override {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        status = text;
        reason = why;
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
