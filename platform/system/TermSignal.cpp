#include "platform/system/TermSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <system_error>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe's write end for the handler; -1 while no TermSignal lives.
std::atomic<int> handlerPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// The actions the signals had before, and which of them this object replaced.
struct sigaction earlier[std::size(kSignals)];
bool replaced[std::size(kSignals)];

extern "C" void OnSignal(int sig) {
    const int savedErrno = errno;
    const int fd = handlerPipe.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(sig);
        // A full pipe already holds a signal for the loop to take.
        [[maybe_unused]] const ssize_t w = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

}  // namespace

TermSignal::TermSignal() {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { Take(); });
    handlerPipe.store(pipe_[1]);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Calls that the signal interrupts go on where the system allows it.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        replaced[i] = false;
        if (::sigaction(kSignals[i], nullptr, &earlier[i]) != 0 ||
            earlier[i].sa_handler == SIG_IGN) {
            continue;
        }
        replaced[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

TermSignal::~TermSignal() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (replaced[i]) {
            ::sigaction(kSignals[i], &earlier[i], nullptr);
        }
    }
    handlerPipe.store(-1);
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void TermSignal::Take() {
    unsigned char numbers[16];
    ssize_t n;
    while ((n = ::read(pipe_[0], numbers, sizeof numbers)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0 && received_ == 0) {
            received_ = numbers[0];
        }
    }
    if (received_ != 0) {
        QCoreApplication::exit(0);
    }
}

}  // namespace platform
