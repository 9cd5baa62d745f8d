// konsola-device: a simulated serial device on a pseudo-terminal.
//
//   konsola-device [--link PATH] [--rate BYTES_PER_SECOND | --unpaced]
//                  [--send TEXT] [--vanish-after SECONDS [--return-after SECONDS]]
//                  [--seed N]
//
// Prints the port's path on the first line of standard output, then sends a
// log stream (GPS sentences and a weather station's Polish log lines in
// Windows-1250, CR LF line ends) at the line's pace of 960 bytes a second,
// until interrupted (SIGINT, SIGTERM). --send sends TEXT once instead (C
// escapes \r \n \t \\ \xHH allowed) and keeps the device present.
// --vanish-after makes the device go away, as an unplugged adapter does;
// with --return-after it comes back that much later, as a new
// pseudo-terminal at the same --link path (its path is printed as another
// line), and goes on sending where the stream was; it then vanishes and
// returns again and again at the same pace.
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <thread>

#include "tools/device/SimDevice.h"

namespace {

void Usage() {
    std::fprintf(stderr,
                 "usage: konsola-device [--link PATH] [--rate BYTES_PER_SECOND | --unpaced]\n"
                 "                      [--send TEXT] [--vanish-after SECONDS [--return-after "
                 "SECONDS]]\n"
                 "                      [--seed N]\n");
}

bool Unescape(const char* in, std::string& out) {
    for (const char* p = in; *p != '\0'; ++p) {
        if (*p != '\\') {
            out += *p;
            continue;
        }
        ++p;
        switch (*p) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x': {
                char hex[3] = {p[1], p[1] != '\0' ? p[2] : '\0', '\0'};
                char* end = nullptr;
                const long v = std::strtol(hex, &end, 16);
                if (end != hex + 2) {
                    return false;
                }
                out += char(v);
                p += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// Waits for one of the signals, at most seconds (< 0: for ever). True when
// one came.
bool WaitForSignal(const sigset_t& signals, double seconds) {
    if (seconds < 0) {
        int sig = 0;
        sigwait(&signals, &sig);
        return true;
    }
    timespec wait{};
    wait.tv_sec = time_t(seconds);
    wait.tv_nsec = long((seconds - double(wait.tv_sec)) * 1e9);
    while (sigtimedwait(&signals, nullptr, &wait) < 0) {
        if (errno == EAGAIN) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string link;
    double rate = device::kLineBytesPerSecond;
    bool sendOnce = false;
    std::string text;
    double vanishAfter = -1;
    double returnAfter = -1;
    unsigned long seed = static_cast<unsigned long>(std::time(nullptr));
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--link" && hasValue) {
            link = argv[++i];
        } else if (arg == "--rate" && hasValue) {
            rate = std::atof(argv[++i]);
            if (!(rate > 0) || !std::isfinite(rate)) {
                Usage();
                return 2;
            }
        } else if (arg == "--unpaced") {
            rate = 0;
        } else if (arg == "--send" && hasValue) {
            sendOnce = true;
            if (!Unescape(argv[++i], text)) {
                std::fprintf(stderr, "konsola-device: bad escape in --send text\n");
                return 2;
            }
        } else if (arg == "--vanish-after" && hasValue) {
            vanishAfter = std::atof(argv[++i]);
        } else if (arg == "--return-after" && hasValue) {
            returnAfter = std::atof(argv[++i]);
        } else if (arg == "--seed" && hasValue) {
            seed = std::strtoul(argv[++i], nullptr, 10);
        } else {
            Usage();
            return 2;
        }
    }

    // The signals are taken by sigwait below, not by a handler.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    if (returnAfter >= 0 && (vanishAfter < 0 || link.empty())) {
        std::fprintf(stderr, "konsola-device: --return-after needs --vanish-after and --link\n");
        return 2;
    }

    try {
        device::LogStream stream(static_cast<std::uint32_t>(seed));
        for (;;) {
            device::SimDevice dev;
            if (!link.empty()) {
                dev.LinkAt(link);
            }
            std::printf("%s\n", dev.PortPath().c_str());
            std::fflush(stdout);

            std::atomic<bool> stop{false};
            std::thread sender([&] {
                if (sendOnce) {
                    dev.Write(text);
                    return;
                }
                device::Stream(dev, stream, rate, stop);
            });
            bool signalled = true;
            if (vanishAfter >= 0) {
                if (!WaitForSignal(signals, vanishAfter)) {
                    dev.Vanish();
                    std::fprintf(stderr, "konsola-device: vanished\n");
                    signalled = WaitForSignal(signals, returnAfter);  // < 0: for ever
                }
            } else {
                WaitForSignal(signals, -1);
            }
            stop.store(true);
            dev.Vanish();
            sender.join();
            if (signalled) {
                break;
            }
            std::fprintf(stderr, "konsola-device: back\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "konsola-device: %s\n", e.what());
        return 1;
    }
    return 0;
}
