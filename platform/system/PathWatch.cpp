#include "platform/system/PathWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>

#include "platform/system/CatchPoint.h"
#include "platform/system/Paths.h"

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
    notifier_.reset();
    if (inotify_ >= 0) {
        ::close(inotify_);
    }
}

void PathWatch::Watch(const QByteArray& path) {
    path_ = path;
    folders_.clear();
    watching_ = true;
    Arm();
}

void PathWatch::WatchFolders(const std::vector<QByteArray>& folders) {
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

void PathWatch::Stop() {
    // The notifier stays (Stop may run inside its own signal); it only goes
    // quiet.
    watching_ = false;
    Disarm();
    if (notifier_ != nullptr) {
        notifier_->setEnabled(false);
    }
}

void PathWatch::Arm() {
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
