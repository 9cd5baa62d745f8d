#pragma once

#include <termios.h>

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/system/Comm.h"

// Inside the serial devices (Comm.h): the table of open handles, and the
// leases that let a call use a device while another thread may close it.
namespace platform::comm {

// One open device.
struct Device {
    int fd = -1;
    int wake = -1;      // eventfd that CloseHandle signals to end a read in progress
    int maskWake = -1;  // eventfd that SetCommMask signals to end a WaitCommEvent
    DWORD eventMask = 0;
    std::uint64_t maskChanges = 0;  // how often SetCommMask has run
    termios original{};
    COMMTIMEOUTS timeouts{};
    QByteArray lockFile;  // the lock file this handle holds; empty: none
    int leases = 0;
    bool closing = false;
};

// The open devices by handle. Never destroyed, so a late caller at process
// exit still finds a valid table.
struct Table {
    std::mutex m;
    std::condition_variable released;  // a device's leases have ended
    std::map<HANDLE, std::unique_ptr<Device>> open;
    HANDLE next = 1;
};
Table& table();

// Records error as the calling thread's last error (GetLastError) and
// returns false.
bool Fail(int error);

// Whether an open handle of this process holds the lock file.
bool HeldHere(const QByteArray& lockFile);

// Puts an opened device into the table and gives it its handle. A device
// that holds a lock file has it removed at the process's exit if it is
// still open then.
HANDLE AddDevice(std::unique_ptr<Device> device);

// Takes handle's device out of the table for closing: no new leases are
// granted, a read in progress is woken, and the call returns once every
// lease has ended. Null for a handle that is not open (or is being closed).
std::unique_ptr<Device> TakeForClose(HANDLE handle);

// A lease on an open device: while it is held, the descriptor stays open and
// belongs to that device. A device being closed grants no new leases.
class Lease {
public:
    explicit Lease(HANDLE handle);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    explicit operator bool() const { return device_ != nullptr; }

    // Changes the device's time-outs (for the next leases).
    void SetTimeouts(const COMMTIMEOUTS& timeouts);
    // Changes the device's event mask and wakes a WaitCommEvent in progress.
    void SetEventMask(DWORD mask);
    // Whether SetCommMask has run since the lease began. If not, maskWake's
    // signal was an earlier change's, and it is cleared.
    bool EventMaskChanged();

    // Copies taken when the lease began.
    int fd = -1;
    int wake = -1;
    int maskWake = -1;
    DWORD eventMask = 0;
    std::uint64_t maskChanges = 0;
    COMMTIMEOUTS timeouts{};

private:
    Device* device_ = nullptr;
};

}  // namespace platform::comm
