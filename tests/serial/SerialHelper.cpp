// A second process for the serial tests: holds a port, or reads or writes the
// port setting, as another instance of the program would.
//
//   konsola_serial_helper hold-port PATH      prints "held" or "refused: TEXT",
//                                             then holds the port until stdin ends
//   konsola_serial_helper read-setting [--as-nobody]
//                                             prints "value:" and the hex bytes,
//                                             or "error:" and the message
//   konsola_serial_helper write-setting VALUE COUNT
//                                             writes VALUE COUNT times
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/system/Comm.h"
#include "platform/system/Exception.h"
#include "serial/PortSetting.h"

namespace {

bool DropToNobody() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "hold-port" && argc == 3) {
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
        platform::CloseHandle(h);
        return 0;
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
