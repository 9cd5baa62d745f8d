#pragma once
// A FUSE file system of a test's own (root only, bindfs): a folder shown
// again at another place, whose daemon can be stopped, as a server that went
// away leaves an sshfs, or that belongs to another user who mounted it
// without allow_other (root is refused its files then).
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <sys/types.h>
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

namespace testsupport {

class BindFs {
public:
    // Shows folder at mountPoint. Every look at a file asks the daemon
    // (nothing is cached), so a stopped daemon holds every caller that asks.
    // owner: the user the mount belongs to (0: root's, open to all users;
    // another: without allow_other, as that user mounts one).
    BindFs(const QString& folder, const QString& mountPoint, uid_t owner = 0)
        : where_(QFile::encodeName(mountPoint)) {
        if (QStandardPaths::findExecutable(QStringLiteral("bindfs")).isEmpty() ||
            ::geteuid() != 0) {
            return;
        }
        QStringList args{QStringLiteral("-f"), QStringLiteral("-o"),
                         QStringLiteral("attr_timeout=0,entry_timeout=0")};
        if (owner == 0) {
            daemon_.start(QStringLiteral("bindfs"), args + QStringList{folder, mountPoint});
        } else {
            // The user's own mount: only the kernel's checks are passed by.
            const QString id = QString::number(owner);
            daemon_.start(
                QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                            QStringLiteral("--clear-groups"),
                            QStringLiteral("--inh-caps=+sys_admin,+dac_override"),
                            QStringLiteral("--ambient-caps=+sys_admin,+dac_override"),
                            QStringLiteral("bindfs"), QStringLiteral("--no-allow-other")} +
                    args + QStringList{folder, mountPoint});
        }
        mounted_ =
            daemon_.waitForStarted(10000) && QTest::qWaitFor([&] { return Mounted(); }, 10000);
    }
    ~BindFs() {
        Resume();
        if (mounted_) {
            ::umount2(where_.constData(), MNT_DETACH);
        }
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            if (!daemon_.waitForFinished(10000)) {
                daemon_.kill();
                daemon_.waitForFinished(10000);
            }
        }
    }
    BindFs(const BindFs&) = delete;
    BindFs& operator=(const BindFs&) = delete;

    bool Made() const { return mounted_; }

    // The daemon stops answering until Resume, or until this process ends
    // (a guard that lives as long as its standard input continues it).
    bool Stall() {
        guard_.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("kill -STOP $0 && echo stopped; read x; kill -CONT $0"),
                      QString::number(daemon_.processId())});
        return guard_.waitForStarted(10000) && guard_.waitForReadyRead(10000) &&
               guard_.readLine().trimmed() == "stopped";
    }
    void Resume() {
        if (guard_.state() != QProcess::NotRunning) {
            guard_.closeWriteChannel();
            guard_.waitForFinished(10000);
        }
    }

private:
    bool Mounted() const {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        return table.open(QIODevice::ReadOnly) && table.readAll().contains(' ' + where_ + ' ');
    }

    QByteArray where_;
    QProcess daemon_;
    QProcess guard_;
    bool mounted_ = false;
};

}  // namespace testsupport
