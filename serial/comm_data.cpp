#include "serial/comm_data.h"

#include <QFile>
#include <algorithm>
#include <cstring>

#include "platform/system/CatchPoint.h"
#include "platform/system/CodePage.h"
#include "platform/system/Exception.h"
#include "platform/system/PortLock.h"
#include "platform/system/SerialDevices.h"
#include "serial/PortMap.h"

namespace serial {

using namespace platform;

namespace {

const QString kPseudoTerminalGone = QStringLiteral(
    "The pseudo-terminal has gone. Its number goes to the next terminal that is opened, so "
    "konsola does not wait for it: choose the port again when its program is back.");

}  // namespace

// ---- TRead ----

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
        if (!ReadFile(port, c.slots_[0].bytes, PortConnection::kChunk, &n)) {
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
        const bool full = n == PortConnection::kChunk;
        std::size_t count = PortConnection::Keep(c.slots_[0], n) ? 1 : 0;
        // After a full read, chunks that are already waiting are read at once
        // and go over with this one; their boundaries are those that reads
        // one by one would give. (A read that ended by its time-out found the
        // queue empty.)
        if (full) {
            count = c.ReadQueuedChunks(port, count);
        }
        if (count > 0 && !c.HandOver(count)) {
            return;
        }
    }
}

// ---- PortConnection ----

PortConnection::PortConnection(ConsoleLink& console) : PortConnection(console, Timing()) {}

PortConnection::PortConnection(ConsoleLink& console, Timing timing)
    : console_(console),
      timing_(timing),
      watch_([this] { OpenPort(); }, timing.lookMs),
      names_(timing.naming, [this](const std::vector<GivenName>& given) { NamesGiven(given); }) {
    deniedRetry_.setSingleShot(true);
    deniedRetry_.setInterval(timing_.deniedRetryMs);
    QObject::connect(&deniedRetry_, &QTimer::timeout, Guarded([this] { OpenPort(); }));
    names_.LookForDevices();
    names_.WatchForDevices();
}

PortConnection::~PortConnection() {
    Shutdown();
}

HANDLE PortConnection::PortHandle() const {
    std::lock_guard lock(m_);
    return handle_;
}

bool PortConnection::Open(bool afterLoss) {
    const PortDevice device = names_.DeviceFor(portName_);
    const QString name = cp1250::Decode(portName_);
    HANDLE port = INVALID_HANDLE_VALUE;
    int error = 0;
    QString reason;
    if (device.path.isEmpty()) {
        reason =
            QStringLiteral("\"%1\" names no serial port; the ports are COM1 to COM4").arg(name);
    } else if (afterLoss && platform::NamesAPseudoTerminal(device.path)) {
        // Whatever is at that number now, or soon, is another terminal.
        reason = QFile::decodeName(device.path) + QStringLiteral(": ") + kPseudoTerminalGone;
    } else {
        ++openAttempts_;
        port = CreateFileA(device.path, GENERIC_READ | GENERIC_WRITE, 0);
        error = port == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        reason = port == INVALID_HANDLE_VALUE
                     ? QStringLiteral("%1: %2").arg(QFile::decodeName(device.path),
                                                    DeviceErrorText(error))
                     : QFile::decodeName(device.path);
    }
    if (!device.note.isEmpty()) {
        reason += QLatin1Char('\n') + device.note;
    }
    {
        std::lock_guard lock(m_);
        handle_ = port;
        open_ = false;  // the receiver takes the port once it is set up, below
    }

    if (port == INVALID_HANDLE_VALUE) {
        if (error == 0) {
            StopWaiting();
        } else {
            AfterFailedOpen(device.path, error, reason);
        }
        console_.SetStatusText(QString::fromUtf8("Błąd otwarcia portu ") + name, reason);
        return false;
    }
    StopWaiting();
    lost_ = false;
    console_.SetStatusText(QStringLiteral("Port: ") + name, reason);

    timeouts_.ReadIntervalTimeout = 0;
    timeouts_.ReadTotalTimeoutMultiplier = 0;
    timeouts_.ReadTotalTimeoutConstant = kReadTimeoutMs;
    timeouts_.WriteTotalTimeoutMultiplier = 0;
    timeouts_.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(port, timeouts_);
    SetCommMask(port, EV_RXCHAR);

    dcb_.DCBlength = 28;
    GetCommState(port, dcb_);
    BuildCommDCBA("9600,N,8,1", dcb_);
    SetCommState(port, dcb_);

    // Only now may the receiver read: before its time-outs are set, a read
    // would wait for its 50 bytes however long they take.
    {
        std::lock_guard lock(m_);
        open_ = !stopping_;
    }
    changed_.notify_all();
    return true;
}

void PortConnection::AfterFailedOpen(const QByteArray& device, int error, QString& reason) {
    switch (ClassifyFailure(error)) {
        case DeviceFailure::Gone:
            if (NamesAPseudoTerminal(device)) {
                reason += QLatin1Char('\n') + kPseudoTerminalGone;
                break;
            }
            deniedRetry_.stop();
            watch_.Watch(device);
            reason += lost_ ? QStringLiteral(
                                  "\nThe device has gone; konsola waits for it and "
                                  "opens it again when it is back.")
                            : QStringLiteral(
                                  "\nkonsola waits for the device and opens it when "
                                  "it appears.");
            return;
        case DeviceFailure::Denied: {
            const qint64 age = NodeAgeMs(device);
            if (age >= 0 && age < timing_.deniedWindowMs) {
                watch_.Stop();
                deniedRetry_.start();
                reason += QStringLiteral(
                    "\nThe device is new; konsola tries again while its "
                    "permissions are being set.");
                return;
            }
            break;
        }
        case DeviceFailure::Busy:
            if (const std::optional<PortUser> holder = PortHolder(device)) {
                reason += QLatin1Char('\n') + InUseText(*holder);
            }
            break;
        case DeviceFailure::NoHardware:
        case DeviceFailure::Other:
            break;
    }
    StopWaiting();
}

void PortConnection::NamesGiven(const std::vector<GivenName>& given) {
    const int current = PortNumber(portName_);
    const bool ours = std::any_of(given.begin(), given.end(),
                                  [&](const GivenName& g) { return g.number == current; });
    if (current == 0 || !ours) {
        return;
    }
    {
        std::lock_guard lock(m_);
        if (stopping_ || handle_ != INVALID_HANDLE_VALUE) {
            return;  // open, not opened yet, or closed for a reopen
        }
    }
    OpenPort();
}

void PortConnection::StopWaiting() {
    watch_.Stop();
    deniedRetry_.stop();
}

void PortConnection::PortLost(HANDLE port) {
    {
        std::lock_guard lock(m_);
        if (stopping_ || handle_ != port) {
            return;  // closed or reopened meanwhile
        }
    }
    ClosePortHandle();
    lost_ = true;
    Open(true);
}

void PortConnection::ClosePortHandle() {
    HANDLE port = NULL_HANDLE;
    {
        std::lock_guard lock(m_);
        port = handle_;
        open_ = false;  // the receiver waits from its next round on
    }
    CloseHandle(port);  // fails harmlessly on a handle that is not open
}

void PortConnection::StartReceiver() {
    {
        std::lock_guard lock(m_);
        if (stopping_) {
            return;
        }
    }
    if (receiver_ == nullptr) {
        receiver_ = MakeThread<TRead>(false, *this);
    }
}

void PortConnection::Shutdown() {
    StopWaiting();
    names_.Stop();
    handOver_.Cancel();
    {
        std::lock_guard lock(m_);
        stopping_ = true;
    }
    changed_.notify_all();
    ClosePortHandle();
    if (receiver_ != nullptr) {
        receiver_->WaitFor();
        receiver_.reset();
    }
}

HANDLE PortConnection::AwaitOpenPort() {
    wakeups_.fetch_add(1, std::memory_order_release);
    std::unique_lock lock(m_);
    if (!stopping_ && !open_) {
        receiverAt_.store(ReceiverAt::WaitingForPort, std::memory_order_relaxed);
        changed_.wait(lock, [this] { return stopping_ || open_; });
        receiverAt_.store(ReceiverAt::Elsewhere, std::memory_order_relaxed);
    }
    return stopping_ ? NULL_HANDLE : handle_;
}

void PortConnection::PauseAfterFailedRead(HANDLE port, Clock::time_point started) {
    std::unique_lock lock(m_);
    changed_.wait_until(lock, started + std::chrono::milliseconds(kReadTimeoutMs),
                        [&] { return stopping_ || !open_ || handle_ != port; });
}

void PortConnection::WaitForBytes(HANDLE port) {
    // A wait that fails (the port closed meanwhile) ends at once; the next
    // round finds out why.
    receiverAt_.store(ReceiverAt::WaitingForBytes, std::memory_order_relaxed);
    DWORD events = 0;
    WaitCommEvent(port, &events, nullptr);
    receiverAt_.store(ReceiverAt::Elsewhere, std::memory_order_relaxed);
}

bool PortConnection::ReportLoss(HANDLE port) {
    auto lost = [this, port] { PortLost(port); };
    receiverAt_.store(ReceiverAt::HandingOver, std::memory_order_relaxed);
    const bool taken = handOver_.Send(lost);
    receiverAt_.store(ReceiverAt::Elsewhere, std::memory_order_relaxed);
    return taken;
}

HANDLE PortConnection::CurrentPort() const {
    std::lock_guard lock(m_);
    return open_ && !stopping_ ? handle_ : NULL_HANDLE;
}

bool PortConnection::Keep(Chunk& chunk, DWORD n) {
    // A zero byte from the line is dropped alone; the bytes after it stay.
    n = DWORD(std::remove(chunk.bytes, chunk.bytes + n, '\0') - chunk.bytes);
    chunk.bytes[n] = '\0';  // handed over as a zero-terminated text of n bytes
    chunk.n = n;
    return n > 0;
}

std::size_t PortConnection::ReadQueuedChunks(HANDLE port, std::size_t count) {
    // At most kSlots chunks are read per hand-over, the first one included,
    // so that chunks that lose all their bytes (zero bytes only) cannot hold
    // the others back.
    std::size_t taken = 1;
    while (taken < kSlots) {
        DWORD queued = 0;
        if (!GetInQueue(port, &queued) || queued < kChunk) {
            break;
        }
        if (CurrentPort() != port) {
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

bool PortConnection::HandOver(std::size_t count) {
    // A chunk whose insertion raises is not inserted again: the hand-over
    // shows its error and the chunks after it follow in a new hand-over.
    std::size_t next = 0;
    auto replaceSel = [&] {
        while (next < count) {
            const Chunk& chunk = slots_[next++];
            console_.ReplaceSel(chunk.bytes, chunk.n);
        }
    };
    receiverAt_.store(ReceiverAt::HandingOver, std::memory_order_relaxed);
    bool taken = true;
    while (taken && next < count) {
        taken = handOver_.Send(replaceSel);
    }
    receiverAt_.store(ReceiverAt::Elsewhere, std::memory_order_relaxed);
    return taken;
}

}  // namespace serial
