#pragma once

#include <cstddef>

#include "platform/system/Thread.h"
#include "platform/system/WinTypes.h"
#include "serial/PortConnection.h"

// The receiver: the thread that moves arriving bytes from the open port into
// the console. The port connection (PortConnection.h) makes it and owns what
// it shares with it; the rest of the receiver's work is here.
namespace serial {

// Reads the port for the program's whole life and hands every chunk to the
// console. Made by PortConnection::StartReceiver.
class TRead : public platform::TThread {
public:
    TRead(bool CreateSuspended, PortConnection& connection);
    ~TRead() override;

protected:
    void Execute() override;

private:
    static constexpr platform::DWORD kChunk = PortConnection::kChunk;

    // One read's bytes, zero-terminated: the receive buffer holds kSlots of
    // them, so that chunks the port already holds go to the console in one
    // hand-over.
    struct Chunk {
        platform::DWORD n = 0;
        char bytes[kChunk + 1] = {};
    };
    // 80 chunks, 4000 bytes: about what a terminal's input buffer (4 KiB on
    // Linux) can hold, so a full queue goes over in one hand-over.
    static constexpr std::size_t kSlots = 80;

    // Takes a read of n bytes into chunk, every byte as it came; false when
    // there are none.
    static bool Keep(Chunk& chunk, platform::DWORD n);
    // After a read of one chunk: reads the whole chunks the port's input
    // queue already holds into the slots from count on, without waiting;
    // stops when kSlots chunks have been read or the port handle no longer
    // names port. Returns the new count.
    std::size_t ReadQueuedChunks(platform::HANDLE port, std::size_t count);
    // Replace selection of the first count chunks, in order, on the UI
    // thread, in one hand-over; false once shutting down.
    bool HandOver(std::size_t count);

    PortConnection& connection_;
    Chunk slots_[kSlots];                     // the receive buffer
    char queuedBytes_[kSlots * kChunk] = {};  // whole chunks read at once, before they are cut
};

}  // namespace serial
