#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <string>

#include "platform/system/SysRoots.h"
#include "tests/support/SystemTree.h"

namespace testsupport {

// A system of the test's own in place of sysfs, the device folder and the
// lock folder (platform::Roots()) while it lives. It starts with no devices.
// Every test program runs inside an empty one, so that no test sees this
// machine's serial devices or lock files.
class FakeSystem {
public:
    FakeSystem() : roots_(tree_.Roots()) { EXPECT_TRUE(tree_.Made()); }
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    const platform::SysRoots& Roots() const { return roots_; }
    // The folder of the tree, for KONSOLA_SYSTEM_ROOT.
    QByteArray Root() const { return tree_.Root(); }
    QByteArray Dev(const QByteArray& name) const { return roots_.dev + '/' + name; }
    QByteArray ById(const QByteArray& link) const { return roots_.dev + "/serial/by-id/" + link; }
    QByteArray LockFile(const QByteArray& name) const { return roots_.lock + "/LCK.." + name; }

    // A tty backed by a device, as the kernel and udev show one.
    struct Tty {
        QByteArray name;           // ttyUSB0
        QByteArray dev = "188:0";  // major:minor
        QByteArray product;        // the USB device's product text; empty: none
        QByteArray byId;           // its /dev/serial/by-id link; empty: none
        int uartType = -1;         // the `type` of a UART port; -1: not a UART
        std::string target;        // the node links here (a pty); empty: a plain file
    };

    // Its sysfs entry with a `device` link, its node, and its by-id link.
    // Returns the node.
    QByteArray Plug(const Tty& tty) {
        const QByteArray usb = roots_.sys + "/devices/usb/" + tty.name + "-usb";
        const QByteArray device = usb + '/' + tty.name + "-if";
        const QByteArray entry = roots_.sys + "/class/tty/" + tty.name;
        EXPECT_TRUE(QDir().mkpath(QFile::decodeName(device)));
        EXPECT_TRUE(QDir().mkpath(QFile::decodeName(entry)));
        EXPECT_TRUE(QFile::link(QFile::decodeName(device), QFile::decodeName(entry + "/device")));
        Put(entry + "/dev", tty.dev + '\n');
        if (tty.uartType >= 0) {
            Put(entry + "/type", QByteArray::number(tty.uartType) + '\n');
        }
        if (!tty.product.isEmpty()) {
            Put(usb + "/product", tty.product + '\n');
        }
        const QByteArray node = Dev(tty.name);
        if (tty.target.empty()) {
            Put(node, {});
        } else {
            EXPECT_TRUE(QFile::link(QString::fromStdString(tty.target), QFile::decodeName(node)));
        }
        if (!tty.byId.isEmpty()) {
            AddById(tty.byId, tty.name);
        }
        return node;
    }
    // udev's by-id link, which comes a moment after the node.
    void AddById(const QByteArray& link, const QByteArray& name) {
        EXPECT_TRUE(QDir().mkpath(QFile::decodeName(roots_.dev + "/serial/by-id")));
        EXPECT_TRUE(QFile::link(QStringLiteral("../../") + QString::fromUtf8(name),
                                QFile::decodeName(ById(link))));
    }
    // The node, its by-id links and its sysfs entry go.
    void Unplug(const QByteArray& name) {
        const QDir byId(QFile::decodeName(roots_.dev + "/serial/by-id"));
        for (const QString& link : byId.entryList(QDir::System | QDir::Files)) {
            if (QFile::symLinkTarget(byId.filePath(link)).endsWith('/' + QString::fromUtf8(name))) {
                QFile::remove(byId.filePath(link));
            }
        }
        QFile::remove(QFile::decodeName(Dev(name)));
        QDir(QFile::decodeName(roots_.sys + "/class/tty/" + name)).removeRecursively();
    }
    // A tty without a device: a virtual console, a pty.
    void AddVirtual(const QByteArray& name) {
        EXPECT_TRUE(QDir().mkpath(QFile::decodeName(roots_.sys + "/class/tty/" + name)));
        Put(Dev(name), {});
    }

private:
    static void Put(const QByteArray& path, const QByteArray& bytes) {
        QFile f(QFile::decodeName(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(bytes);
    }

    SystemTree tree_;
    platform::SysRoots roots_;
};

}  // namespace testsupport
