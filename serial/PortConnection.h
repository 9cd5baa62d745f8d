#pragma once

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <QTimer>

#include "platform/system/Comm.h"
#include "platform/system/HandOver.h"
#include "platform/system/PathWatch.h"
#include "platform/system/PortProblem.h"
#include "serial/ConsoleLink.h"
#include "serial/PortNames.h"
#include "serial/PortOpener.h"

// The port connection: the current port name, the port handle, opening the
// port, and the receiver thread (TRead, comm_data.h) that moves arriving
// bytes into the console.
namespace serial {

class TRead;

// One per program: made and used on the UI thread, which must outlive it.
// Shutdown() (or the destructor) must run before the console goes away.
//
// The link heals itself. A read that shows the device has gone (an unplugged
// adapter hangs its line up) closes the dead handle and runs OpenPort again
// at once, on the UI thread. While the device the current port name maps to
// is absent (after a loss, or when OpenPort found nothing there), the
// connection watches for it (platform::PathWatch) and runs OpenPort when it
// may have appeared; the receiver meanwhile waits without reading. A new
// node that refuses the user, as one does until udev has given it its group,
// is tried again every 250 ms while it is less than 5 s old. A port that
// another program holds (its lock, or its open file) is opened once that
// program has let go (ended, closed the port, or given up its lock). A port
// that refuses the user for longer waits for the user, as do a port with no
// UART behind it, what is no serial port, and the kernel's console, which
// only a line of the `ports` file opens.
//
// A device is opened away from the UI thread (PortOpener): the look for
// other programs that have it open may take up to Timing::holderLookMs.
// OpenPort starts the open and returns; its outcome, written on the UI
// thread once the open has answered, is what OpenPort writes (the port
// handle, the status line). One open runs at a time: an OpenPort meanwhile
// runs once the one under way has answered, in its place when that one
// failed or the port handle was closed meanwhile.
//
// The connection also names the machine's serial devices (PortNames): it
// looks for them when it is made and whenever one may have appeared. When a
// look gives the current port name to a device while the last open failed,
// the port is opened again.
class PortConnection {
public:
    // A read asks for at most this many bytes and ends this long after it
    // began, with whatever has arrived.
    static constexpr platform::DWORD kChunk = 50;
    static constexpr platform::DWORD kReadTimeoutMs = 100;

    // How long a device node may refuse the user after it appeared before
    // that counts, and how often it is tried meanwhile; how often the watch
    // for an absent device looks whether it is there, where its folders do
    // not report changes.
    // How long the look for other programs that have the device open may
    // take; past it, the port opens on the lock files alone. How long an
    // empty lock file counts as another program's lock being made.
    struct Timing {
        int deniedWindowMs = 5000;
        int deniedRetryMs = 250;
        int lookMs = platform::PathWatch::kPollMs;
        PortNames::Timing naming;
        int holderLookMs = platform::kOtherOpenerLookMs;
        qint64 lockFillGraceMs = platform::kLockFillGraceMs;
    };

    explicit PortConnection(ConsoleLink& console);
    PortConnection(ConsoleLink& console, Timing timing);
    ~PortConnection();
    PortConnection(const PortConnection&) = delete;
    PortConnection& operator=(const PortConnection&) = delete;

    // The current port name (bytes in Windows-1250); empty at start.
    const QByteArray& PortName() const { return portName_; }
    void SetPortName(const QByteArray& name) { portName_ = name; }

    // The port handle: NULL_HANDLE before the first OpenPort, then the result
    // of the last one (an open handle or INVALID_HANDLE_VALUE); after
    // ClosePortHandle, the closed handle's old value.
    platform::HANDLE PortHandle() const;

    // Opens the device the current port name names, exclusively, and writes
    // "Port: " or "Błąd otwarcia portu " followed by the name into the status
    // line. Then sets the time-outs (a read ends 100 ms after it began), the
    // event the receiver waits for on an idle line (a received byte), and
    // the line (9600 baud, no parity, 8 data bits, 1 stop bit, no flow
    // control); their failures are not reported. A device that is absent is
    // waited for; one that refuses the user while it is new is tried again,
    // one that another program holds is opened once it lets go (see above).
    // Any earlier waiting ends. A device is opened away from the UI thread:
    // all this happens once the open has answered (Opening()), a name that
    // opens nothing is answered at once.
    void OpenPort() { Open(false); }

    // Whether an open is under way: its outcome is not written yet.
    bool Opening() const { return opener_.Busy(); }

    // Whether OpenPort has run at all: the start-up sequence has opened (or
    // tried to open) the port.
    bool Started() const { return started_; }

    // Whether the connection waits for the device to appear, for a new node
    // to let the user in, or for another program to let go of it.
    bool Waiting() const {
        return watch_.Watching() || deniedRetry_.isActive() || appeared_.isActive();
    }

    // Closes the port handle; no effect when it holds no open port. A read in
    // progress is woken and lets go first. What an open under way opens is
    // closed again when it answers.
    void ClosePortHandle();

    // Has the receiver read the port: starts it the first time; later it is
    // already running and goes on with whatever port is open, also after the
    // device came back. Raises "Thread
    // creation error: %s" when the thread cannot be created.
    void StartReceiver();

    // Stops the receiver and waits for it, then closes the port. No chunk
    // reaches the console once it has returned. On the UI thread.
    void Shutdown();

    bool ReceiverRunning() const { return receiver_ != nullptr; }

    // The names of the machine's serial devices, and the device each name
    // opens.
    PortNames& Names() { return names_; }

    // Test seams, which only observe.
    // How often the receiver has gone round its loop (a receiver that spins
    // shows a count that runs away). A round's count is seen after the state
    // the round before left.
    std::uint64_t ReceiverWakeups() const { return wakeups_.load(std::memory_order_acquire); }
    // Where the receiver is: blocked until a port is open, waiting for the
    // first byte on an idle line, waiting for the UI thread to take what it
    // handed over, or anywhere else (reading).
    enum class ReceiverAt { Elsewhere, WaitingForPort, WaitingForBytes, HandingOver };
    ReceiverAt ReceiverState() const { return receiverAt_.load(std::memory_order_relaxed); }
    // How often a device has been tried, opened or not: that nothing was
    // tried is a count that stays.
    std::uint64_t OpenAttempts() const { return openAttempts_; }

private:
    friend class TRead;
    using Clock = std::chrono::steady_clock;

    // Receiver side: what the receiver (TRead) asks of the connection.
    // The port handle's current value once a port is open; NULL_HANDLE once
    // the connection shuts down. Blocks while no port is open.
    platform::HANDLE AwaitOpenPort();
    // After a failed read: waits out the rest of the read's time so that a
    // failing port is not read in a tight loop; ends early when the port is
    // closed, reopened or the connection shuts down.
    void PauseAfterFailedRead(platform::HANDLE port, Clock::time_point started);
    // After a read that came back empty: waits, without a deadline, until
    // bytes come or the line hangs up; ends when the port is closed (also for
    // a reopen, and on shutdown).
    void WaitForBytes(platform::HANDLE port);
    // After a read that found the device gone: has the UI thread take the
    // loss (PortLost) and waits until it has; false once shutting down.
    bool ReportLoss(platform::HANDLE port);
    // The port handle's current value while a port is open, else NULL_HANDLE;
    // never blocks.
    platform::HANDLE CurrentPort() const;

    // UI side.
    // The device of port has gone: closes it and opens the port again,
    // unless the port has been closed or reopened meanwhile.
    void PortLost(platform::HANDLE port);
    // OpenPort; afterLoss: right after the device was lost, when a
    // pseudo-terminal's number may already be another terminal's.
    void Open(bool afterLoss);
    // An open has answered: its outcome is written, or, when it was
    // overtaken, dropped.
    void Opened(PortOpener::Outcome& outcome);
    // Writes the outcome of an OpenPort: the port handle, the status line,
    // and when the port opened, its settings.
    void Conclude(platform::HANDLE port, const PortDevice& device,
                  const std::optional<platform::PortFailure>& failure, QString reason,
                  const platform::OpenDetails* details);
    // After a failed open: whether and how to try again.
    void AfterFailedOpen(const QByteArray& device, const platform::PortFailure& failure,
                         const platform::OpenDetails* details, QString& reason);
    void StopWaiting();
    // A look for devices has given names: the current one among them, after
    // a failed open, is opened again.
    void NamesGiven(const std::vector<GivenName>& given);

    ConsoleLink& console_;
    const Timing timing_;
    QByteArray portName_;
    platform::COMMTIMEOUTS timeouts_{};
    platform::DCB dcb_{};

    mutable std::mutex m_;
    std::condition_variable changed_;
    platform::HANDLE handle_ = platform::NULL_HANDLE;  // guarded by m_
    bool open_ = false;                                // handle_ is an open port; by m_
    bool stopping_ = false;                            // by m_

    std::atomic<std::uint64_t> wakeups_{0};
    std::atomic<ReceiverAt> receiverAt_{ReceiverAt::Elsewhere};
    platform::UiHandOver handOver_;
    std::unique_ptr<TRead> receiver_;

    // The UI thread's alone.
    bool lost_ = false;  // the device went away and has not been opened since
    bool started_ = false;
    // An open under way: the device it opens, and whether it has been
    // overtaken (the handle closed meanwhile) or another OpenPort waits.
    PortDevice opening_;
    bool overtaken_ = false;
    bool again_ = false;
    bool againAfterLoss_ = false;
    std::uint64_t openAttempts_ = 0;
    platform::PathWatch watch_;
    QTimer deniedRetry_;
    QTimer appeared_;  // the device appeared before its watch was armed
    PortNames names_;
    PortOpener opener_;
};

}  // namespace serial
