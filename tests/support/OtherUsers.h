#pragma once
// Other users of the same machine, for tests that run as root: helper
// programs under another user's ids, and the kernel's protections set for a
// test's life.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

inline constexpr uid_t kNobody = 65534;
// An id no account has.
inline constexpr uid_t kUnusedUid = 1234;

// Starts program as uid (its group the same number, no other groups).
inline void StartAs(QProcess& process, uid_t uid, const QString& program, const QStringList& args) {
    const QString id = QString::number(uid);
    process.start(QStringLiteral("setpriv"),
                  QStringList{QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                              QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
                      args);
}

// Runs program as uid to its end; its standard output, or a text in angle
// brackets when it could not run or failed.
inline QByteArray RunAs(uid_t uid, const QString& program, const QStringList& args) {
    QProcess process;
    StartAs(process, uid, program, args);
    if (!process.waitForFinished(30000)) {
        return "<did not finish>";
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return "<failed: " + process.readAllStandardError() + '>';
    }
    return process.readAllStandardOutput();
}

// A setting under /proc/sys (such as "fs/protected_symlinks") holds value
// while the object lives and gets its old value back after, also when a
// check fails.
class KernelSetting {
public:
    KernelSetting(const char* name, const QByteArray& value)
        : path_(QStringLiteral("/proc/sys/") + QLatin1String(name)) {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly)) {
            return;
        }
        old_ = file.readAll();
        file.close();
        set_ = Write(value);
    }
    ~KernelSetting() {
        if (set_) {
            EXPECT_TRUE(Write(old_)) << "could not restore " << path_.toStdString();
        }
    }
    KernelSetting(const KernelSetting&) = delete;
    KernelSetting& operator=(const KernelSetting&) = delete;

    bool Set() const { return set_; }

private:
    bool Write(const QByteArray& value) const {
        QFile file(path_);
        return file.open(QIODevice::WriteOnly) && file.write(value) == value.size();
    }

    QString path_;
    QByteArray old_;
    bool set_ = false;
};

}  // namespace testsupport
