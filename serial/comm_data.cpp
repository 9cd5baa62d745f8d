#include "serial/comm_data.h"

#include <algorithm>
#include <cstring>

#include "platform/system/Comm.h"

namespace serial {

using namespace platform;

TRead::TRead(bool CreateSuspended, PortConnection& connection)
    : TThread(CreateSuspended), connection_(connection) {}

TRead::~TRead() {
    WaitFor();
}

void TRead::Execute() {
    PortConnection& c = connection_;
    for (;;) {
        const HANDLE port = c.AwaitOpenPort();
        if (port == NULL_HANDLE) {
            return;
        }
        const auto started = PortConnection::Clock::now();
        DWORD n = 0;
        if (!ReadFile(port, slots_[0].bytes, kChunk, &n)) {
            if (ClassifyFailure(GetLastError()) == DeviceFailure::Gone) {
                if (!c.ReportLoss(port)) {
                    return;
                }
                continue;
            }
            c.PauseAfterFailedRead(port, started);
            continue;
        }
        if (n == 0) {
            // An idle line: the next read begins with the next byte.
            c.WaitForBytes(port);
            continue;
        }
        const bool full = n == kChunk;
        std::size_t count = Keep(slots_[0], n) ? 1 : 0;
        // After a full read, chunks that are already waiting are read at once
        // and go over with this one; their boundaries are those that reads
        // one by one would give. (A read that ended by its time-out found the
        // queue empty.)
        if (full) {
            count = ReadQueuedChunks(port, count);
        }
        if (count > 0 && !HandOver(count)) {
            return;
        }
    }
}

bool TRead::Keep(Chunk& chunk, DWORD n) {
    // Every byte is kept, zero bytes too: the chunk goes by its count.
    chunk.bytes[n] = '\0';
    chunk.n = n;
    return n > 0;
}

std::size_t TRead::ReadQueuedChunks(HANDLE port, std::size_t count) {
    // At most kSlots chunks are read per hand-over, the first one included.
    std::size_t taken = 1;
    while (taken < kSlots) {
        DWORD queued = 0;
        if (!GetInQueue(port, &queued) || queued < kChunk) {
            break;
        }
        if (connection_.CurrentPort() != port) {
            break;  // closed for a reopen, or shutting down
        }
        // The whole chunks that are queued, in one read: no one else reads
        // the port, so it returns at once with them, and cut into chunks they
        // are what reads of a chunk each would return.
        const DWORD want = DWORD(std::min<std::size_t>(queued / kChunk, kSlots - taken)) * kChunk;
        DWORD n = 0;
        if (!ReadFile(port, queuedBytes_, want, &n)) {
            break;
        }
        for (DWORD at = 0; at < n; at += kChunk) {
            const DWORD size = std::min(kChunk, n - at);
            Chunk& chunk = slots_[count];
            std::memcpy(chunk.bytes, queuedBytes_ + at, size);
            ++taken;
            if (Keep(chunk, size)) {
                ++count;
            }
        }
    }
    return count;
}

bool TRead::HandOver(std::size_t count) {
    // A chunk whose insertion raises is not inserted again: the hand-over
    // shows its error and the chunks after it follow in a new hand-over.
    PortConnection& c = connection_;
    std::size_t next = 0;
    auto replaceSel = [&] {
        while (next < count) {
            const Chunk& chunk = slots_[next++];
            c.console_.ReplaceSel(chunk.bytes, chunk.n);
        }
    };
    c.receiverAt_.store(PortConnection::ReceiverAt::HandingOver, std::memory_order_relaxed);
    bool taken = true;
    while (taken && next < count) {
        taken = c.handOver_.Send(replaceSel);
    }
    c.receiverAt_.store(PortConnection::ReceiverAt::Elsewhere, std::memory_order_relaxed);
    return taken;
}

}  // namespace serial
