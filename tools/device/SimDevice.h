#pragma once

#include <termios.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// A simulated serial device: the far end of a pseudo-terminal whose other end
// (PortPath) a program opens as its serial port.
namespace device {

class SimDevice {
public:
    // Makes the pseudo-terminal; its line starts raw. Throws
    // std::system_error when the system has none to give.
    SimDevice();
    // Vanishes (when it has not yet).
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // The path of the port end, e.g. /dev/pts/3.
    const std::string& PortPath() const { return path_; }

    // Makes link a symbolic link to the port (replacing what is there);
    // removed again with the device. Throws std::system_error on failure.
    void LinkAt(const std::string& link);

    // Sends bytes; waits while the line's buffer is full. False once the
    // device has vanished. Any thread.
    bool Write(const void* data, std::size_t n);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    // Whether a Write waits for room in the line's buffer: the port is not
    // read as fast as the device sends.
    bool WaitingForRoom() const { return waitingForRoom_.load(); }

    // The line's settings as the port end sees them (a pseudo-terminal
    // shares one set between its ends).
    bool GetLineSettings(termios& t) const;
    bool SetLineSettings(const termios& t);

    // The device goes away, as an unplugged adapter: the port sees a hang-up,
    // and the link (unless it points elsewhere by then) is removed. Wakes a
    // Write that waits. Any thread.
    void Vanish();
    bool Vanished() const { return vanished_.load(); }

private:
    void Unlink();

    int master_ = -1;
    int wake_ = -1;
    std::string path_;
    std::string link_;
    mutable std::mutex writing_;
    std::atomic<bool> vanished_{false};
    std::atomic<bool> waitingForRoom_{false};
};

// A realistic line stream: NMEA sentences of a GPS receiver interleaved with a
// weather station's log lines in Polish (Windows-1250), CR LF line ends.
// The same seed gives the same stream.
class LogStream {
public:
    explicit LogStream(std::uint32_t seed = 1) : state_(seed == 0 ? 1 : seed) {}
    std::string NextLine();

private:
    std::uint32_t Random();
    std::uint32_t state_;
    std::uint32_t second_ = 0;
    std::uint32_t line_ = 0;
};

// Sends lines of stream to the device at bytesPerSecond (0: as fast as the
// line takes them) until stop is set, limit bytes have gone (0: no limit) or
// the device vanished. Returns the number of bytes sent.
std::uint64_t Stream(SimDevice& device, LogStream& stream, double bytesPerSecond,
                     const std::atomic<bool>& stop, std::uint64_t limit = 0);

// The line's pace: 9600 baud, 10 bits a byte.
inline constexpr double kLineBytesPerSecond = 960.0;

}  // namespace device
