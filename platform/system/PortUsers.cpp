#include "platform/system/PortUsers.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/system/SmallFile.h"
#include "platform/system/SysRoots.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// kcmp(2)'s type for "the same table of open files"; <linux/kcmp.h> is not
// needed for one number.
constexpr int kKcmpFiles = 2;

// How many tables of many open files are remembered to tell whether another
// process shares one of them (kcmp); past that, every such process is read
// whole. A table counts as one of many from this many open files on, and a
// process whose first read of its fd folder (kFirstRead bytes, about 40
// names) does not list all is asked whether it shares one.
constexpr std::size_t kSharedTables = 16;
constexpr int kManyFiles = 256;
constexpr std::size_t kFirstRead = 1024;

// The deadline is looked at this often while a process's open files are read.
constexpr int kFilesPerClockLook = 64;

bool IsPseudoTerminal(dev_t number) {
    const unsigned major = ::major(number);
    return major >= 136 && major <= 143;
}

// The pseudo-terminal's number, as the kernel counts it (tty-index).
qint64 PseudoTerminalIndex(dev_t number) {
    return qint64(::major(number) - 136) * 256 + ::minor(number);
}

// The names in a procfs folder, read with getdents64 into a buffer of its
// own: no allocation, and none of the calls opendir adds for each folder.
// The look opens one folder for every process and looks at every open file,
// so what it costs is its system calls. procfs gives names until the next
// does not fit: a read that leaves room for the longest was the last. The
// first read is a short one: for an fd folder, each name procfs lists costs
// it as much as a look at the file, and a folder of many that is not read
// whole (its table was read already) should cost little.
class FolderEntries {
public:
    explicit FolderEntries(int folder, std::size_t firstRead = sizeof(buffer_))
        : folder_(folder), firstRead_(std::min(firstRead, sizeof buffer_)) {}

    // The next name; nullptr at the end, or when the folder cannot be read.
    const char* Next() {
        while (at_ >= filled_) {
            if (last_) {
                return nullptr;
            }
            const std::size_t room = fills_ == 0 ? firstRead_ : sizeof buffer_;
            const ssize_t n = ::getdents64(folder_, buffer_, room);
            if (n <= 0) {
                return nullptr;
            }
            filled_ = n;
            at_ = 0;
            ++fills_;
            last_ = filled_ <= ssize_t(room - sizeof(dirent64));
        }
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_ + at_);
        at_ += entry->d_reclen;
        return entry->d_name;
    }

    // Whether the folder holds more names than the first read gave.
    bool More() const { return fills_ >= 1 && !(fills_ == 1 && last_); }

private:
    int folder_;
    std::size_t firstRead_;
    ssize_t filled_ = 0;
    ssize_t at_ = 0;
    int fills_ = 0;
    bool last_ = false;
    alignas(dirent64) char buffer_[8192];
};

// The process number a name in procfs stands for; 0 for the other names.
qint64 ProcessNumber(const char* name) {
    qint64 pid = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || pid > INT32_MAX) {
            return 0;
        }
        pid = pid * 10 + (*c - '0');
    }
    return pid;
}

// The text of a symbolic link below dir; empty when it cannot be read.
QByteArray LinkText(int dir, const char* name) {
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(dir, name, target, sizeof target);
    return n > 0 ? QByteArray(target, n) : QByteArray();
}

// A small procfs text (fdinfo), read whole; empty when it cannot be read.
QByteArray ProcText(int dir, const QByteArray& name) {
    const int fd = ::openat(dir, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return {};
    }
    QByteArray text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1 << 22)) {
        text.append(buffer, n);
    }
    ::close(fd);
    return text;
}

QByteArray BaseOf(const QByteArray& path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

// A mount point as mountinfo writes it: blanks, tabs, line ends and
// backslashes as octal escapes.
QByteArray Unescape(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int c = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                out += char(c);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The device number (st_dev) of the devpts instance mounted at mountPoint in
// a mount table (procfs's mountinfo): the last one, the one on top; 0 when
// none is.
dev_t DevptsAt(const QByteArray& table, const QByteArray& mountPoint) {
    dev_t found = 0;
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 7 || dash < 6 || dash + 1 >= fields.size() ||
            fields[dash + 1] != "devpts" || Unescape(fields[4]) != mountPoint) {
            continue;
        }
        const QList<QByteArray> number = fields[2].split(':');
        bool majorOk = false;
        bool minorOk = false;
        const unsigned major = number.value(0).toUInt(&majorOk);
        const unsigned minor = number.value(1).toUInt(&minorOk);
        if (number.size() == 2 && majorOk && minorOk) {
            found = ::makedev(major, minor);
        }
    }
    return found;
}

// The look over all processes: what it has learnt so far is kept for the
// ones after.
class Look {
public:
    Look(const DeviceNode& device, Clock::time_point deadline)
        : device_(device),
          deadline_(deadline),
          base_(BaseOf(device.real)),
          pseudoTerminal_(device.number != 0 && IsPseudoTerminal(device.number)) {}

    OpenerLook Run();

private:
    // A pseudo-terminal's master that a process holds: its file's name in the
    // fd folder and its link text.
    struct Master {
        QByteArray fd;
        QByteArray text;
    };

    bool PastDeadline() const { return Clock::now() >= deadline_; }
    // Whether the process, whose fd folder is fds, has the device open. Sets
    // cutShort_ when the deadline comes first.
    bool HasDevice(int fds, const char* pid, std::vector<Master>& masters);
    // The process being looked at.
    struct Process {
        const char* pid = nullptr;
        QByteArray mountNs;  // its mount namespace, once asked for; empty: not yet
    };
    // Whether the open file behind name, whose link text is text, is the
    // device.
    bool IsDevice(int fds, const char* name, QByteArrayView text, QByteArrayView base,
                  Process& process);
    // Whether one of the masters is the device's own, in its devpts instance.
    bool HoldsFarEnd(int fds, const char* pid, const std::vector<Master>& masters);
    // The device number of the devpts instance at mountPoint, as the process
    // sees its mounts.
    dev_t DevptsOf(const char* pid, const QByteArray& mountPoint);
    QByteArray MountNamespace(const char* pid);
    // Whether the process, whose fd folder has more names than one read
    // gives, shares its table of open files with one already read whole.
    bool SharesAReadTable(qint64 pid) const;

    const DeviceNode& device_;
    const Clock::time_point deadline_;
    const QByteArray base_;
    const bool pseudoTerminal_;
    int proc_ = -1;
    bool cutShort_ = false;
    std::optional<QByteArray> ownMountNs_;
    std::optional<QByteArray> ownMounts_;
    // What an open file's link text, in a mount namespace, was found to be.
    QHash<QByteArray, bool> known_;
    QByteArray key_;                  // the key looked up, made in place
    std::vector<qint64> readTables_;  // processes with many open files, each read whole
};

OpenerLook Look::Run() {
    OpenerLook result;
    if (device_.real.isEmpty()) {
        return result;
    }
    proc_ = ::open(Roots().proc.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_ < 0) {
        return result;
    }
    const qint64 self = ::getpid();
    FolderEntries processes(proc_);
    while (!result.holder) {
        if (PastDeadline()) {
            cutShort_ = true;
            break;
        }
        const char* name = processes.Next();
        if (name == nullptr) {
            break;
        }
        const qint64 pid = ProcessNumber(name);
        if (pid <= 0 || pid == self) {
            continue;  // not a process, or this one
        }
        char fdFolder[32];
        std::snprintf(fdFolder, sizeof fdFolder, "%lld/fd", static_cast<long long>(pid));
        const int fds = ::openat(proc_, fdFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0) {
            continue;  // gone, or not ours to see
        }
        std::vector<Master> masters;
        if (HasDevice(fds, name, masters) && !HoldsFarEnd(fds, name, masters)) {
            result.holder = PortUser{pid, ProgramOf(pid)};
        }
        ::close(fds);
        if (cutShort_) {
            break;
        }
    }
    ::close(proc_);
    result.cutShort = cutShort_ && !result.holder;
    return result;
}

bool Look::HasDevice(int fds, const char* pid, std::vector<Master>& masters) {
    FolderEntries files(fds, kFirstRead);
    Process process;
    process.pid = pid;
    int count = 0;
    bool has = false;
    int sinceClock = 0;
    char link[PATH_MAX];
    while (const char* fd = files.Next()) {
        // More open files than the first read lists: its table may be one
        // read whole already, shared with this process.
        if (count == 0 && files.More() && SharesAReadTable(ProcessNumber(pid))) {
            return false;
        }
        if (++count == kManyFiles && readTables_.size() < kSharedTables) {
            readTables_.push_back(ProcessNumber(pid));
        }
        if (fd[0] == '.') {
            continue;
        }
        if (++sinceClock == kFilesPerClockLook) {
            sinceClock = 0;
            if (PastDeadline()) {
                cutShort_ = true;
                return false;
            }
        }
        // The link's text says what the file is without touching it: a
        // socket, a pipe or an event counter is no path at all.
        const ssize_t n = ::readlinkat(fds, fd, link, sizeof link);
        if (n <= 0 || link[0] != '/' || n == ssize_t(sizeof link)) {
            continue;  // gone, not ours to see, or no file
        }
        QByteArrayView text(link, n);
        if (text.endsWith(" (deleted)")) {
            text.chop(10);
        }
        const QByteArrayView base = text.sliced(text.lastIndexOf('/') + 1);
        if (base == "ptmx") {
            if (pseudoTerminal_) {
                masters.push_back({fd, text.toByteArray()});
            }
            continue;
        }
        if (!has && IsDevice(fds, fd, text, base, process)) {
            has = true;
            if (!pseudoTerminal_) {
                return true;
            }
        }
        // Once it has the device, only its masters are still looked for.
    }
    return has;
}

bool Look::IsDevice(int fds, const char* name, QByteArrayView text, QByteArrayView base,
                    Process& process) {
    if (device_.number == 0) {
        return text == device_.real;
    }
    const bool named = text == device_.real || base == base_;
    // Only what can be a device node is asked: the device's own names, and
    // what is in a device folder (another node made for the same device, in
    // a container's folder too).
    if (!named && !text.contains("/dev/")) {
        return false;
    }
    // A name other than the device's says the same wherever it shows up in
    // one mount namespace (where that is not known, in one process); the
    // device's own name is asked each time, as two devpts instances can
    // both have it.
    bool keyed = false;
    if (!named) {
        if (process.mountNs.isEmpty()) {
            process.mountNs = MountNamespace(process.pid);
            if (process.mountNs.isEmpty()) {
                process.mountNs = QByteArray("pid ") + process.pid;  // not known
            }
        }
        key_.resize(0);
        key_.append(process.mountNs).append('\0').append(text);
        const auto at = known_.constFind(key_);
        if (at != known_.constEnd()) {
            return at.value();
        }
        keyed = true;
    }
    // The kernel's cached attributes only: a file system that does not
    // answer is not asked.
    struct statx st {};
    if (::statx(fds, name, AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0) {
        return false;  // gone, or not ours to see: the next file
    }
    const dev_t number = ::makedev(st.stx_rdev_major, st.stx_rdev_minor);
    const dev_t instance = ::makedev(st.stx_dev_major, st.stx_dev_minor);
    const bool same = S_ISCHR(st.stx_mode) && number == device_.number &&
                      (!pseudoTerminal_ || device_.instance == 0 || instance == device_.instance);
    if (keyed) {
        known_.insert(key_, same);
    }
    return same;
}

bool Look::HoldsFarEnd(int fds, const char* pid, const std::vector<Master>& masters) {
    const qint64 index = PseudoTerminalIndex(device_.number);
    for (const Master& master : masters) {
        // fdinfo of a master names its pseudo-terminal: "tty-index:\t5".
        const QByteArray text = ProcText(proc_, QByteArray(pid) + "/fdinfo/" + master.fd);
        const qsizetype at = text.indexOf("\ntty-index:");
        if (at < 0) {
            continue;
        }
        const qsizetype end = text.indexOf('\n', at + 1);
        bool ok = false;
        const qint64 tty =
            text.mid(at + 11, end < 0 ? -1 : end - at - 11).trimmed().toLongLong(&ok);
        if (!ok || tty != index) {
            continue;
        }
        if (device_.instance == 0) {
            return true;  // the instance is not known: the number must do
        }
        // In the device's devpts instance: opened through that instance's
        // own ptmx, or through a ptmx whose folder has it mounted at pts.
        struct statx st {};
        if (::statx(fds, master.fd.constData(), AT_STATX_DONT_SYNC, STATX_TYPE, &st) == 0 &&
            ::makedev(st.stx_dev_major, st.stx_dev_minor) == device_.instance) {
            return true;
        }
        const QByteArray folder = master.text.left(master.text.lastIndexOf('/'));
        if (DevptsOf(pid, folder + "/pts") == device_.instance) {
            return true;
        }
    }
    return false;
}

dev_t Look::DevptsOf(const char* pid, const QByteArray& mountPoint) {
    // A link's text is written as this process sees the mounts when the
    // other one has the same, else as that one sees its own.
    const QByteArray ns = MountNamespace(pid);
    if (!ownMountNs_) {
        ownMountNs_ = MountNamespace("self");
    }
    if (!ns.isEmpty() && ns == *ownMountNs_) {
        if (!ownMounts_) {
            ownMounts_ = ProcText(proc_, QByteArrayLiteral("self/mountinfo"));
        }
        return DevptsAt(*ownMounts_, mountPoint);
    }
    return DevptsAt(ProcText(proc_, QByteArray(pid) + "/mountinfo"), mountPoint);
}

QByteArray Look::MountNamespace(const char* pid) {
    return LinkText(proc_, (QByteArray(pid) + "/ns/mnt").constData());
}

bool Look::SharesAReadTable(qint64 pid) const {
    for (const qint64 other : readTables_) {
        if (other > 0 && ::syscall(SYS_kcmp, pid_t(pid), pid_t(other), kKcmpFiles, 0, 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString InUseText(const PortUser& user) {
    if (user.pid == 0) {
        return QCoreApplication::translate("PortUsers", "in use by another program");
    }
    return user.program.isEmpty()
               ? QCoreApplication::translate("PortUsers", "in use by pid %1").arg(user.pid)
               : QCoreApplication::translate("PortUsers", "in use by %1, pid %2")
                     .arg(user.program)
                     .arg(user.pid);
}

QString ProgramOf(qint64 pid) {
    return QString::fromLocal8Bit(
        ReadFirstBytes(Roots().proc + '/' + QByteArray::number(pid) + "/comm").trimmed());
}

OpenerLook OtherOpener(const DeviceNode& device, Clock::time_point deadline) {
    return Look(device, deadline).Run();
}

QString LookCutShortText() {
    return QCoreApplication::translate(
        "PortUsers",
        "the look for other programs that have the port open took too long and was cut "
        "short: only lock files were heeded");
}

}  // namespace platform
