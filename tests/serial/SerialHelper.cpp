// A second process for the serial tests: holds a port, reads or writes the
// port setting, or names devices, as another instance of the program would.
// It sees no serial devices of this machine, and makes no lock files, unless
// given first, before the mode: --lock-dir DIR names the lock folder, and
// --system SYS DEV LOCK names all three folders (a test's FakeSystem).
//
//   konsola_serial_helper hold-port PATH [--exit-without-close]
//                                             prints "held" or "refused: TEXT",
//                                             then holds the port until stdin
//                                             ends, and closes it (or ends the
//                                             process with it still open)
//   konsola_serial_helper read-setting [--as-nobody]
//                                             prints "value:" and the hex bytes,
//                                             or "error:" and the message
//   konsola_serial_helper write-setting VALUE COUNT
//                                             writes VALUE COUNT times
//   konsola_serial_helper watch-port NAME [--as-nobody] [--denied-window MS]
//                                             opens the port as the program
//                                             does and reads it; prints every
//                                             status line as "status:TEXT",
//                                             followed by "waiting:yes" or
//                                             "waiting:no" (whether the
//                                             connection waits to try again)
//                                             and its tooltip as "reason:TEXT"
//                                             (line ends as "\n"), and what
//                                             arrives as "data:TEXT", until
//                                             stdin ends
//   konsola_serial_helper describe NUMBER     prints what the port dialog
//                                             tells of COM<NUMBER>: "no device",
//                                             or the device and "connected",
//                                             "not connected" or "no access"
//   konsola_serial_helper openpty-device LINK a simulator written on openpty(),
//                                             which keeps both ends open: LINK
//                                             leads to its port end; prints
//                                             "ready", then sends each line of
//                                             stdin (with CR LF) until it ends
//   konsola_serial_helper name-devices        prints "ready"; then for each line
//                                             of stdin, a settings folder: looks
//                                             for devices with that folder as
//                                             the program's, prints each name it
//                                             gives as "given:COMn=DEVICE", then
//                                             "done"
#include <grp.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/system/Comm.h"
#include "platform/system/Exception.h"
#include "platform/system/SysRoots.h"
#include "platform/system/SysRootsTesting.h"
#include "serial/ConsoleLink.h"
#include "serial/PortConnection.h"
#include "serial/PortNames.h"
#include "serial/PortSetting.h"

namespace {

bool DropToNobody() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

class PrintingConsole : public serial::ConsoleLink {
public:
    void SetStatusText(const QString& text, const QString& reason) override {
        std::printf("status:%s\n", text.toUtf8().constData());
        if (connection != nullptr) {
            std::printf("waiting:%s\n", connection->Waiting() ? "yes" : "no");
        }
        QString oneLine = reason;
        std::printf("reason:%s\n",
                    oneLine.replace(QLatin1Char('\n'), QStringLiteral("\\n")).toUtf8().constData());
        std::fflush(stdout);
    }
    void ReplaceSel(const char* bytes, std::size_t n) override {
        std::printf("data:%.*s\n", int(n), bytes);
        std::fflush(stdout);
    }

    const serial::PortConnection* connection = nullptr;
};

int WatchPort(int argc, char** argv) {
    serial::PortConnection::Timing timing;
    bool asNobody = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--as-nobody") == 0) {
            asNobody = true;
        } else if (std::strcmp(argv[i], "--denied-window") == 0 && i + 1 < argc) {
            timing.deniedWindowMs = std::atoi(argv[++i]);
        } else {
            return 2;
        }
    }
    if (asNobody && !DropToNobody()) {
        std::printf("cannot drop privileges\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    PrintingConsole console;
    serial::PortConnection connection(console, timing);
    console.connection = &connection;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[64];
        if (::read(0, buf, sizeof buf) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    connection.SetPortName(argv[2]);
    connection.OpenPort();
    connection.StartReceiver();
    app.exec();
    connection.Shutdown();
    return 0;
}

int Describe(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    serial::PortNames names({0, 0}, {});
    names.LookForDevices();
    const serial::PortNames::Entry entry = names.Describe(std::atoi(argv[2]));
    if (entry.device.isEmpty()) {
        std::printf("no device\n");
    } else {
        std::printf("%s %s\n", entry.device.constData(),
                    !entry.connected   ? "not connected"
                    : entry.accessible ? "connected"
                                       : "no access");
    }
    return 0;
}

int OpenptyDevice(const char* link) {
    int master = -1;
    int slave = -1;
    char name[256];
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::printf("no pseudo-terminal\n");
        return 1;
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::unlink(link);
    if (::symlink(name, link) != 0) {
        std::printf("no link\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        std::string bytes(line);
        while (!bytes.empty() && bytes.back() == '\n') {
            bytes.pop_back();
        }
        bytes += "\r\n";
        (void)!::write(master, bytes.data(), bytes.size());
    }
    ::unlink(link);
    ::close(slave);
    ::close(master);
    return 0;
}

int NameDevices(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("ready\n");
    std::fflush(stdout);
    char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        qputenv("KONSOLA_CONFIG_DIR", QByteArray(line).trimmed());
        serial::PortNames names({0, 0}, {});
        for (const serial::GivenName& g : names.LookForDevices()) {
            std::printf("given:COM%d=%s\n", g.number, g.device.constData());
        }
        std::printf("done\n");
        std::fflush(stdout);
    }
    return 0;
}

int Main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "hold-port" && (argc == 3 || argc == 4)) {
        const bool exitWithoutClose =
            argc == 4 && std::strcmp(argv[3], "--exit-without-close") == 0;
        if (argc == 4 && !exitWithoutClose) {
            return 2;
        }
        const platform::HANDLE h =
            platform::CreateFileA(argv[2], platform::GENERIC_READ | platform::GENERIC_WRITE, 0);
        if (h == platform::INVALID_HANDLE_VALUE) {
            std::printf("refused: %s\n",
                        platform::SystemErrorText(platform::GetLastError()).toUtf8().constData());
            return 0;
        }
        std::printf("held\n");
        std::fflush(stdout);
        char buf[64];
        while (::read(0, buf, sizeof buf) > 0) {
        }
        if (exitWithoutClose) {
            std::exit(0);
        }
        platform::CloseHandle(h);
        return 0;
    }
    if (mode == "watch-port" && argc >= 3) {
        return WatchPort(argc, argv);
    }
    if (mode == "name-devices" && argc == 2) {
        return NameDevices(argc, argv);
    }
    if (mode == "describe" && argc == 3) {
        return Describe(argc, argv);
    }
    if (mode == "openpty-device" && argc == 3) {
        return OpenptyDevice(argv[2]);
    }
    if (mode == "read-setting") {
        if (argc == 3 && std::strcmp(argv[2], "--as-nobody") == 0 && !DropToNobody()) {
            std::printf("cannot drop privileges\n");
            return 1;
        }
        try {
            const QByteArray value = serial::ReadPortSetting("Port");
            std::printf("value:%s\n", value.toHex().constData());
        } catch (const platform::Exception& e) {
            std::printf("error:%s\n", e.Message().toUtf8().constData());
        }
        return 0;
    }
    if (mode == "write-setting" && argc >= 4) {
        if (argc == 5 && std::strcmp(argv[4], "--as-nobody") == 0 && !DropToNobody()) {
            std::printf("cannot drop privileges\n");
            return 1;
        }
        const int count = std::atoi(argv[3]);
        try {
            for (int i = 0; i < count; ++i) {
                serial::WritePortSetting(argv[2]);
            }
            std::printf("written\n");
        } catch (const platform::Exception& e) {
            std::printf("error:%s\n", e.Message().toUtf8().constData());
        }
        return 0;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // No system folders at all (nothing to clean up, also after dropping
    // privileges), unless a lock folder is given, and no list of consoles.
    platform::SysRoots roots;
    roots.sys = "/nonexistent/sys";
    roots.dev = "/nonexistent/dev";
    roots.lock = "/nonexistent/lock";
    roots.consoles = "/nonexistent/consoles";
    if (argc >= 3 && std::strcmp(argv[1], "--lock-dir") == 0) {
        roots.lock = argv[2];
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    } else if (argc >= 5 && std::strcmp(argv[1], "--system") == 0) {
        roots.sys = argv[2];
        roots.dev = argv[3];
        roots.lock = argv[4];
        argv[4] = argv[0];
        argc -= 4;
        argv += 4;
    }
    const sysrootstesting::UsingRoots system(roots);
    return Main(argc, argv);
}
