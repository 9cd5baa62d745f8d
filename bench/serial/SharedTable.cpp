/*
 * Forks a child that fills one descriptor table with open files, then clones further processes
 * onto that table; all of them sleep until the destructor kills them. The constructor raises the
 * descriptor limit before the fork, so that the child inherits it, and reads the pipe in the order
 * the child writes it: the file count, then a pid for each clone. An early return leaves made_
 * false.
 */
#include "bench/serial/SharedTable.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <cstring>

namespace {

int PauseForEver(void*) {
    for (;;) {
        ::pause();
    }
}

constexpr std::size_t kStack = 16 * 1024;

// In the forked child, which may only make system calls: opens the files,
// makes the other processes on its table and reports their pids. Never
// returns.
[[noreturn]] void Share(const char* folder, int processes, int files, int report) {
    char path[4096];
    const std::size_t length = std::strlen(folder);
    std::memcpy(path, folder, length);
    path[length] = '/';
    int opened = 0;
    for (int i = 0; i < files; ++i) {
        // The file's number, in decimal.
        char digits[16];
        int n = 0;
        // The n == 0 test gives 0 its one digit. Digits come lowest first: 120 is stored as 0, 2,
        // 1 and copied back to front below.
        for (int v = i; n == 0 || v > 0; v /= 10) {
            digits[n++] = char('0' + v % 10);
        }
        for (int k = 0; k < n; ++k) {
            path[length + 1 + std::size_t(k)] = digits[n - 1 - k];
        }
        path[length + 1 + std::size_t(n)] = '\0';
        if (::open(path, O_RDWR | O_CREAT, 0600) < 0) {
            break;
        }
        ++opened;
    }
    (void)!::write(report, &opened, sizeof opened);
    void* stacks = ::mmap(nullptr, kStack * std::size_t(processes), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    // Without stacks no pid is written, and the constructor's read meets the end of the pipe
    // instead.
    for (int i = 1; i < processes && stacks != MAP_FAILED; ++i) {
        // Stacks grow down, so each clone starts at the end of its slot; slot 0 stays unused, as
        // the first process has its stack from fork.
        char* top = static_cast<char*>(stacks) + kStack * std::size_t(i + 1);
        // CLONE_PARENT makes the clone a child of the constructor's process, which can then wait
        // for it. A failed clone reports -1, which the reader's pid > 0 test turns down.
        const pid_t pid = ::clone(PauseForEver, top, CLONE_FILES | CLONE_PARENT | SIGCHLD, nullptr);
        (void)!::write(report, &pid, sizeof pid);
    }
    ::close(report);
    PauseForEver(nullptr);
    ::_exit(0);
}

}  // namespace

SharedTable::SharedTable(int processes, int files)
    : folder_(QStringLiteral("/dev/shm/bench_serial-table-XXXXXX")) {
    if (!folder_.isValid()) {
        return;
    }
    // Room for the files, where the limit can be raised.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t want = rlim_t(files) + 8;
    if (limit.rlim_max < want) {
        limit.rlim_max = want;  // root may
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            ::getrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // With a limit of 4096 and 5000 files asked for, room is 4088.
    const int room = int(std::min<rlim_t>(limit.rlim_cur - 8, rlim_t(files)));

    int report[2];
    if (::pipe(report) != 0) {
        return;
    }
    const QByteArray folder = QFile::encodeName(folder_.path());
    const pid_t first = ::fork();
    if (first == 0) {
        ::close(report[0]);
        // Only the files it makes: none of this process's.
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != report[1]) {
                ::close(fd);
            }
        }
        Share(folder.constData(), processes, room, report[1]);
    }
    ::close(report[1]);
    if (first < 0) {
        ::close(report[0]);
        return;
    }
    // Kept before the report is read, so that the destructor ends the child even when the report
    // falls short.
    pids_.push_back(first);
    made_ = ::read(report[0], &files_, sizeof files_) == ssize_t(sizeof files_);
    for (int i = 1; i < processes && made_; ++i) {
        pid_t pid = 0;
        made_ = ::read(report[0], &pid, sizeof pid) == ssize_t(sizeof pid) && pid > 0;
        if (made_) {
            pids_.push_back(pid);
        }
    }
    ::close(report[0]);
}

SharedTable::~SharedTable() {
    // All are killed before the first wait. folder_ is removed after this body, once the processes
    // are gone.
    for (const pid_t pid : pids_) {
        ::kill(pid, SIGKILL);
    }
    for (const pid_t pid : pids_) {
        ::waitpid(pid, nullptr, 0);
    }
}
