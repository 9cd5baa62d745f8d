#pragma once
// A small file system of a test's own (root only): a full disk, or a
// read-only one, that root cannot write past with its permissions.
#include <sys/mount.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testsupport {

// A tmpfs mounted on where while it lives; options as mount(8) takes them
// ("size=64k"), flags such as MS_RDONLY. It goes again however the test
// ends, a failed check included.
class Tmpfs {
public:
    Tmpfs(const QString& where, const char* options, unsigned long flags = 0)
        : where_(QFile::encodeName(where)) {
        mounted_ = ::mount("tmpfs", where_.constData(), "tmpfs", MS_NOSUID | MS_NODEV | flags,
                           options) == 0;
    }
    ~Tmpfs() {
        if (mounted_) {
            ::umount2(where_.constData(), MNT_DETACH);
        }
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;

    bool Mounted() const { return mounted_; }

private:
    QByteArray where_;
    bool mounted_ = false;
};

}  // namespace testsupport
