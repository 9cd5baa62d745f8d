#pragma once

#include <QByteArray>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace platform {

// Waiting for a file, such as a device node, to appear. While it watches, it
// calls back on its thread (the UI thread's event loop) whenever the path may
// have appeared: a name was made, moved in or had its owner or permissions
// changed in a folder on the way to it (the path's folder, and for every
// symbolic link on the way the folder of what it points at; a folder that is
// missing itself is watched through the nearest one that exists), and, for
// file systems that do not report changes, when a look once a second finds
// that the path leads to something. The callback decides: it calls Watch
// again to go on (the folders are looked up afresh), or Stop.
class PathWatch {
public:
    explicit PathWatch(std::function<void()> changed);
    ~PathWatch();
    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;

    void Watch(const QByteArray& path);
    void Stop();
    bool Watching() const { return watching_; }
    const QByteArray& Path() const { return path_; }

    // The folders watched now (for tests).
    std::vector<QByteArray> Folders() const;

    static constexpr int kPollMs = 1000;

    // A folder on the way, and the name in it that matters.
    struct Spot {
        QByteArray folder;
        QByteArray name;
        bool operator==(const Spot&) const = default;
    };

private:
    struct Watched {
        Spot spot;
        int wd;
    };

    void Arm();
    void Disarm();
    bool Relevant();
    void Changed();

    std::function<void()> changed_;
    QByteArray path_;
    bool watching_ = false;
    int inotify_ = -1;
    std::vector<Watched> watched_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer poll_;
};

}  // namespace platform
