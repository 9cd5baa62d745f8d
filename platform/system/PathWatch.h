#pragma once

#include <QByteArray>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace platform {

// Waiting for a file, such as a device node, to appear, or for anything to
// appear in some folders. While it watches, it calls back on its thread (the
// UI thread's event loop) whenever what it waits for may have appeared:
//
// - Watch(path): a name was made, moved in or had its owner or permissions
//   changed in a folder on the way to the path (the path's folder, and for
//   every symbolic link on the way the folder of what it points at; a folder
//   that is missing itself is watched through the nearest one that exists),
//   and, for file systems that do not report changes, when a look once a
//   second finds that the path leads to something.
// - WatchFolders(folders): any name was made, moved in or had its owner or
//   permissions changed in one of the folders (a missing folder is watched
//   through the nearest one that exists, for its own appearing); where a
//   folder's changes cannot be watched, a look once a second at its
//   modification time stands in.
//
// - WatchHolder(pid, path, device, lockFile): another program holds the
//   device that path leads to, and may let go: the process pid ended (a
//   pidfd, where the kernel has them), someone closed the device node
//   (inotify's close events, which device nodes give too), or the lock file
//   went or was written. Where the holder is not known (pid 0) or cannot be
//   watched, a look once a second stands in. Meanwhile the path is watched
//   as Watch watches it, for removals too: a link that comes to lead
//   elsewhere, or a node replaced or removed, is reported at once.
//
// The callback decides: it calls Watch, WatchFolders or WatchHolder again to
// go on (the folders are looked up afresh), or Stop.
class PathWatch {
public:
    // lookMs: the period of the look that stands in where changes are not
    // reported (tests give a longer one to tell the two apart).
    explicit PathWatch(std::function<void()> changed, int lookMs = kPollMs);
    ~PathWatch();
    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;

    void Watch(const QByteArray& path);
    void WatchFolders(const std::vector<QByteArray>& folders);
    void WatchHolder(qint64 pid, const QByteArray& path, const QByteArray& device,
                     const QByteArray& lockFile);
    void Stop();
    bool Watching() const { return watching_; }

    static constexpr int kPollMs = 1000;

    // A folder on the way, and the name in it that matters (empty: any).
    struct Spot {
        QByteArray folder;
        QByteArray name;
        bool operator==(const Spot&) const = default;
    };

private:
    struct Watched {
        Spot spot;
        int wd;
        bool file = false;  // the spot is a file watched itself: each of its events counts
    };

    void Arm();
    void ArmHolder(qint64 pid, const QByteArray& path, const QByteArray& device,
                   const QByteArray& lockFile);
    bool OpenInotify();
    void Disarm();
    void ClosePidfd();
    bool Relevant();
    void Changed();
    // Folder mode's look: whether a folder's modification time moved.
    bool FoldersChanged();

    std::function<void()> changed_;
    QByteArray path_;
    std::vector<QByteArray> folders_;  // folder mode when not empty
    std::vector<qint64> folderTimes_;  // their modification times, in ns
    bool holder_ = false;              // holder mode
    bool watching_ = false;
    int inotify_ = -1;
    std::vector<Watched> watched_;
    std::unique_ptr<QSocketNotifier> notifier_;
    int pidfd_ = -1;  // the holder's, in holder mode
    std::unique_ptr<QSocketNotifier> ended_;
    QTimer poll_;
};

}  // namespace platform
