#include "platform/system/PathWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>

#include "platform/system/CatchPoint.h"
#include "platform/system/PathWatchTesting.h"
#include "platform/system/Paths.h"

namespace pathwatchtesting {
BeforeArming beforeArming;
}  // namespace pathwatchtesting

namespace platform {

namespace {

bool IsFolder(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where a name on the way to a file will show up: the folder to watch and
// the name in it. A missing folder is watched through the nearest one above
// it that exists, for the name of the next folder down.
PathWatch::Spot SpotFor(const QByteArray& path) {
    QByteArray folder = FolderOf(path);
    QByteArray name = path.mid(folder.size() + (folder.endsWith('/') ? 0 : 1));
    while (!IsFolder(folder) && folder != "/" && folder != ".") {
        const QByteArray up = FolderOf(folder);
        name = folder.mid(up.size() + (up.endsWith('/') ? 0 : 1));
        folder = up;
    }
    return {folder, name};
}

// The spots on the way to path: its own, and that of the target of every
// symbolic link it passes.
std::vector<PathWatch::Spot> SpotsOnTheWay(QByteArray path) {
    std::vector<PathWatch::Spot> spots;
    for (int level = 0; level <= kMaxLinks && !path.isEmpty(); ++level) {
        const PathWatch::Spot spot = SpotFor(path);
        if (std::find(spots.begin(), spots.end(), spot) == spots.end()) {
            spots.push_back(spot);
        }
        path = LinkTarget(path);
    }
    return spots;
}

// Where anything appearing in folder shows up: the folder itself, or, while
// it is missing, the nearest one above it, for the next folder down.
PathWatch::Spot FolderSpot(const QByteArray& folder) {
    if (IsFolder(folder)) {
        return {folder, {}};
    }
    return SpotFor(folder);
}

qint64 ModifiedNs(const QByteArray& path) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        return -1;
    }
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

PathWatch::PathWatch(std::function<void()> changed, int lookMs) : changed_(std::move(changed)) {
    poll_.setInterval(lookMs);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
        if (holder_) {
            Changed();  // the callback tries again
            return;
        }
        if (!folders_.empty()) {
            if (FoldersChanged()) {
                Changed();
            }
            return;
        }
        // The fallback only looks whether the path leads somewhere now.
        struct stat st {};
        if (::stat(path_.constData(), &st) == 0) {
            Changed();
        }
    });
}

PathWatch::~PathWatch() {
    Stop();
    ended_.reset();
    notifier_.reset();
    if (inotify_ >= 0) {
        ::close(inotify_);
    }
}

void PathWatch::Watch(const QByteArray& path) {
    if (holder_) {
        ClosePidfd();
        Disarm();
        holder_ = false;
    }
    path_ = path;
    folders_.clear();
    watching_ = true;
    pathwatchtesting::beforeArming.Call(path_);
    Arm();
}

void PathWatch::WatchFolders(const std::vector<QByteArray>& folders) {
    if (holder_) {
        ClosePidfd();
        Disarm();
        holder_ = false;
    }
    path_.clear();
    folders_ = folders;
    folderTimes_.clear();
    for (const QByteArray& folder : folders_) {
        folderTimes_.push_back(ModifiedNs(folder));
    }
    watching_ = true;
    Arm();
}

bool PathWatch::FoldersChanged() {
    bool changed = false;
    for (std::size_t i = 0; i < folders_.size(); ++i) {
        const qint64 now = ModifiedNs(folders_[i]);
        changed = changed || now != folderTimes_[i];
        folderTimes_[i] = now;
    }
    return changed;
}

void PathWatch::WatchHolder(qint64 pid, const QByteArray& path, const QByteArray& device,
                            const QByteArray& lockFile) {
    ClosePidfd();
    Disarm();
    holder_ = true;
    path_.clear();
    folders_.clear();
    watching_ = true;
    ArmHolder(pid, path, device, lockFile);
}

void PathWatch::Stop() {
    // The notifiers stay (Stop may run inside their own signals); they only
    // go quiet.
    watching_ = false;
    Disarm();
    ClosePidfd();
    if (notifier_ != nullptr) {
        notifier_->setEnabled(false);
    }
}

void PathWatch::ClosePidfd() {
    if (ended_ != nullptr) {
        ended_->setEnabled(false);
    }
    if (pidfd_ >= 0) {
        ::close(pidfd_);
        pidfd_ = -1;
    }
}

void PathWatch::ArmHolder(qint64 pid, const QByteArray& path, const QByteArray& device,
                          const QByteArray& lockFile) {
    // The process's end: its pidfd becomes readable.
    bool ending = false;
    if (pid > 0) {
        // Debian 12's <sys/pidfd.h> misses C linkage for C++: the call itself.
        pidfd_ = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
        if (pidfd_ >= 0) {
            // A notifier belongs to one descriptor: the old one (which may be
            // the one whose signal runs now) goes once control is back.
            if (ended_ != nullptr) {
                ended_.release()->deleteLater();
            }
            ended_ = std::make_unique<QSocketNotifier>(pidfd_, QSocketNotifier::Read);
            QObject::connect(ended_.get(), &QSocketNotifier::activated, [this] {
                ClosePidfd();
                Changed();
            });
            ending = true;
        }
    }
    // The device closed by someone, and the lock file gone or written.
    bool closing = false;
    if (OpenInotify()) {
        if (!device.isEmpty()) {
            const int wd = ::inotify_add_watch(inotify_, device.constData(),
                                               IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
            if (wd >= 0) {
                watched_.push_back({{device, {}}, wd, true});
                closing = true;
            }
        }
        // Folders may be shared (the lock's and a spot on the way): each
        // watch adds its events to the folder's.
        if (!lockFile.isEmpty()) {
            const Spot spot{FolderOf(lockFile), BaseName(lockFile)};
            const int wd = ::inotify_add_watch(
                inotify_, spot.folder.constData(),
                IN_DELETE | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_ONLYDIR | IN_MASK_ADD);
            if (wd >= 0) {
                watched_.push_back({spot, wd});
            }
        }
        // The path coming to lead elsewhere, or its node replaced or removed.
        for (const Spot& spot : SpotsOnTheWay(path)) {
            const int wd = ::inotify_add_watch(inotify_, spot.folder.constData(),
                                               IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE |
                                                   IN_MOVED_FROM | IN_ONLYDIR | IN_MASK_ADD);
            if (wd >= 0) {
                watched_.push_back({spot, wd});
            }
        }
    }
    // Without the holder's end, or without the device's closing, a look
    // stands in.
    if (ending && closing) {
        poll_.stop();
    } else {
        poll_.start();
    }
}

bool PathWatch::OpenInotify() {
    if (inotify_ < 0) {
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ >= 0) {
            notifier_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
                if (Relevant()) {
                    Changed();
                }
            });
        }
    }
    if (notifier_ != nullptr) {
        notifier_->setEnabled(true);
    }
    return inotify_ >= 0;
}

void PathWatch::Arm() {
    OpenInotify();
    std::vector<Spot> spots;
    if (folders_.empty()) {
        spots = SpotsOnTheWay(path_);
    } else {
        for (const QByteArray& folder : folders_) {
            const Spot spot = FolderSpot(folder);
            if (std::find(spots.begin(), spots.end(), spot) == spots.end()) {
                spots.push_back(spot);
            }
        }
    }
    // Watches stay on folders still on the way; others are dropped.
    std::vector<Watched> kept;
    for (const Watched& w : watched_) {
        const bool stillUsed = std::any_of(
            spots.begin(), spots.end(), [&](const Spot& s) { return s.folder == w.spot.folder; });
        if (stillUsed) {
            kept.push_back(w);
        } else if (inotify_ >= 0) {
            ::inotify_rm_watch(inotify_, w.wd);
        }
    }
    watched_.clear();
    for (const Spot& spot : spots) {
        int wd = -1;
        for (const Watched& w : kept) {
            if (w.spot.folder == spot.folder) {
                wd = w.wd;
            }
        }
        if (wd < 0 && inotify_ >= 0) {
            wd = ::inotify_add_watch(inotify_, spot.folder.constData(),
                                     IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR);
        }
        watched_.push_back({spot, wd});
    }
    // Folders are looked at only where their changes are not reported.
    const bool unwatched =
        std::any_of(watched_.begin(), watched_.end(), [](const Watched& w) { return w.wd < 0; });
    if (folders_.empty() || unwatched) {
        poll_.start();
    } else {
        poll_.stop();
    }
}

void PathWatch::Disarm() {
    poll_.stop();
    if (inotify_ >= 0) {
        for (const Watched& w : watched_) {
            if (w.wd >= 0) {
                ::inotify_rm_watch(inotify_, w.wd);
            }
        }
    }
    watched_.clear();
}

bool PathWatch::Relevant() {
    // Drains the events; only a name on the way (or lost events) counts.
    bool relevant = false;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(inotify_, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if ((e->mask & IN_Q_OVERFLOW) != 0) {
                relevant = true;
                continue;
            }
            for (const Watched& w : watched_) {
                relevant = relevant || (w.file && w.wd == e->wd && (e->mask & IN_IGNORED) == 0);
            }
            if (e->len == 0) {
                continue;  // IN_IGNORED of a dropped watch, and the like
            }
            const QByteArray name(e->name);
            for (const Watched& w : watched_) {
                relevant =
                    relevant || (w.wd == e->wd && (w.spot.name.isEmpty() || w.spot.name == name));
            }
        }
    }
    return relevant;
}

void PathWatch::Changed() {
    if (!watching_) {
        return;
    }
    // The callback calls Watch (which arms afresh) or Stop. It runs in a
    // timer's or a notifier's slot, so what it raises is shown here.
    Guard(changed_);
}

}  // namespace platform
