#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace testsupport {

// A settings folder of the test's own, named by KONSOLA_CONFIG_DIR while it
// lives. With create false the folder itself does not exist yet.
class TempConfig {
public:
    explicit TempConfig(bool create = true) {
        EXPECT_TRUE(temp_.isValid());
        dir_ = temp_.path() + "/konsola";
        if (create) {
            QDir().mkpath(dir_);
        }
        qputenv("KONSOLA_CONFIG_DIR", QFile::encodeName(dir_));
    }
    ~TempConfig() { qunsetenv("KONSOLA_CONFIG_DIR"); }
    TempConfig(const TempConfig&) = delete;
    TempConfig& operator=(const TempConfig&) = delete;

    const QString& Dir() const { return dir_; }
    QString Root() const { return temp_.path(); }
    QString Path(const char* name) const { return dir_ + '/' + name; }
    void Put(const char* name, const QByteArray& bytes) const {
        QDir().mkpath(dir_);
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
    // Points KONSOLA_CONFIG_DIR at a folder that cannot be made: its parent
    // is a plain file, so nobody, root included, can create it. Returns the
    // folder used before, for MoveTo.
    QString MoveBelowAPlainFile() {
        const QString before = dir_;
        const QString blocker = Root() + "/plain-file";
        QFile f(blocker);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        MoveTo(blocker + "/konsola");
        return before;
    }

private:
    QTemporaryDir temp_;
    QString dir_;
};

}  // namespace testsupport
