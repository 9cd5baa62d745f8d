/*
 * Keeps the table of open devices and counts the calls using each. AddDevice files a device under
 * a new handle; a Lease looks it up, copies its settings and raises its count; TakeForClose waits
 * for that count to reach zero, then hands ownership to its caller. One mutex guards the table and
 * the device fields that change after opening, while the last error is kept per thread.
 */
#include "platform/system/CommHandles.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/system/PortLock.h"

namespace platform {

namespace comm {

namespace {

thread_local int lastError = 0;

// Removes the lock files of the handles still open when the process ends.
void ReleaseLocksAtExit() {
    // A thread that holds the table for ever must not hold up the exit; its
    // locks are then left for the next opener to find stale.
    Table& t = table();
    std::unique_lock lock(t.m, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;
    }
    for (const auto& [handle, device] : t.open) {
        ReleasePortLock(device->lockFile);
    }
}

}  // namespace

Table& table() {
    static Table* t = new Table;
    return *t;
}

bool Fail(int error) {
    lastError = error;
    return false;
}

bool HeldHere(const QByteArray& lockFile) {
    // Devices without a lock file store an empty name, which an empty argument would match.
    if (lockFile.isEmpty()) {
        return false;
    }
    Table& t = table();
    std::lock_guard lock(t.m);
    return std::any_of(t.open.begin(), t.open.end(),
                       [&](const auto& entry) { return entry.second->lockFile == lockFile; });
}

HANDLE AddDevice(std::unique_ptr<Device> device) {
    if (!device->lockFile.isEmpty()) {
        static const bool atExit = std::atexit(ReleaseLocksAtExit) == 0;
        (void)atExit;
    }
    Table& t = table();
    std::lock_guard lock(t.m);
    const HANDLE handle = t.next++;
    t.open.emplace(handle, std::move(device));
    return handle;
}

std::unique_ptr<Device> TakeForClose(HANDLE handle) {
    Table& t = table();
    std::unique_lock lock(t.m);
    auto it = t.open.find(handle);
    if (it == t.open.end() || it->second->closing) {
        return nullptr;
    }
    Device& d = *it->second;
    // Set before the wait below releases the mutex, or new leases could keep the count above zero.
    d.closing = true;
    const std::uint64_t one = 1;
    // The signal is never read back, so it also wakes a lease holder that starts polling later.
    [[maybe_unused]] const ssize_t w = ::write(d.wake, &one, sizeof one);
    t.released.wait(lock, [&] { return d.leases == 0; });
    // The entry is still there after the wait: closing turns away a second TakeForClose, and
    // nothing else erases.
    it = t.open.find(handle);
    std::unique_ptr<Device> device = std::move(it->second);
    t.open.erase(it);
    return device;
}

Lease::Lease(HANDLE handle) {
    Table& t = table();
    std::lock_guard lock(t.m);
    auto it = t.open.find(handle);
    if (it == t.open.end() || it->second->closing) {
        return;
    }
    device_ = it->second.get();
    ++device_->leases;
    fd = device_->fd;
    wake = device_->wake;
    maskWake = device_->maskWake;
    eventMask = device_->eventMask;
    maskChanges = device_->maskChanges;
    timeouts = device_->timeouts;
}

Lease::~Lease() {
    if (device_ == nullptr) {
        return;
    }
    Table& t = table();
    std::lock_guard lock(t.m);
    // All devices share one condition variable, so every closer is woken and rechecks its own
    // count.
    if (--device_->leases == 0 && device_->closing) {
        t.released.notify_all();
    }
}

void Lease::SetTimeouts(const COMMTIMEOUTS& newTimeouts) {
    std::lock_guard lock(table().m);
    device_->timeouts = newTimeouts;
}

void Lease::SetEventMask(DWORD mask) {
    std::lock_guard lock(table().m);
    device_->eventMask = mask;
    ++device_->maskChanges;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(device_->maskWake, &one, sizeof one);
}

bool Lease::EventMaskChanged() {
    // Under the table's lock, so that no change's signal is cleared unseen.
    std::lock_guard lock(table().m);
    // A lease begun at count 4 sees 5 after a change and leaves the signal for other waiters; one
    // begun at 5 clears it and waits on.
    if (device_->maskChanges != maskChanges) {
        return true;
    }
    std::uint64_t pending = 0;
    [[maybe_unused]] const ssize_t r = ::read(device_->maskWake, &pending, sizeof pending);
    return false;
}

}  // namespace comm

int GetLastError() {
    return comm::lastError;
}

}  // namespace platform
