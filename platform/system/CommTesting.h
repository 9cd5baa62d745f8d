#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QByteArray>
#include <cstddef>
#include <functional>
#include <optional>

#include "platform/system/Hook.h"
#include "platform/system/SerialDevices.h"
#include "platform/system/WinTypes.h"

// Test seams of the serial devices (Comm.h: CommUart.cpp, CommOpen.cpp,
// CommRead.cpp); for tests only.
namespace commtesting {

// Stands in for the UART type of the device whose node is real, as the check
// for a port without a UART asks it (the 8250 driver's TIOCGSERIAL type, or
// sysfs's where the device cannot be opened): the type a test gives it (0 is
// PORT_UNKNOWN, no UART), or nothing, for the device's own answer.
using UartType = platform::Hook<std::optional<int>(const QByteArray& real)>;
extern UartType uartType;

// For its scope, the device at path (after symbolic links) is a port of the
// 8250 driver whose UART type is type.
class GivenUartType : public UartType::Scope {
public:
    GivenUartType(const QByteArray& path, int type)
        : Scope(uartType, [real = platform::RealPath(path), type](const QByteArray& node) {
              return node == real ? std::optional<int>(type) : std::nullopt;
          }) {}
};

// Called by CreateFileA with the node it is about to open, after it has
// taken the device's lock file and right before the open itself, so that a
// test can change the file system between the two, or see which devices are
// opened at all. On the thread that opens.
using BeforeOpen = platform::Hook<void(const QByteArray& path)>;
extern BeforeOpen beforeOpen;

// Stands in for read(2) in ReadFile, on handle's descriptor fd: the same
// arguments, result and errno. So a test can give a read the failures a
// pseudo-terminal never gives (ENXIO, ENODEV), or see each attempt. It
// stands in for that call alone: what ends a wait (WaitCommEvent) stays the
// device's.
using DeviceRead =
    platform::Hook<ssize_t(platform::HANDLE handle, int fd, void* buffer, std::size_t n)>;
extern DeviceRead deviceRead;

// For its scope, the reads of handle's device go through read; other handles
// read their devices.
class ReadsOf : public DeviceRead::Scope {
public:
    using Read = std::function<ssize_t(int fd, void* buffer, std::size_t n)>;
    ReadsOf(platform::HANDLE handle, Read read)
        : Scope(deviceRead, [handle, read = std::move(read)](platform::HANDLE h, int fd,
                                                             void* buffer, std::size_t n) {
              return h == handle ? read(fd, buffer, n) : ::read(fd, buffer, n);
          }) {}
};

}  // namespace commtesting
