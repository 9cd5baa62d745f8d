/*
 * Keeps one serial port open for a receiver thread and opens it again after losses and failures
 * that may pass. Open maps the port name to a device and starts an open elsewhere; Opened takes
 * the answer and Conclude publishes it, sets the line up and lets the receiver in. After a failure
 * AfterFailedOpen picks a watch or a timer, and these lead back to OpenPort. The receiver shares
 * only handle_, open_ and stopping_ with the UI thread, under m_, and changed_ tells it of a port
 * or a shutdown.
 */
#include "serial/PortConnection.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>

#include "platform/system/CatchPoint.h"
#include "platform/system/CodePage.h"
#include "platform/system/Exception.h"
#include "platform/system/PortLock.h"
#include "platform/system/PortProblem.h"
#include "platform/system/SerialDevices.h"
#include "platform/system/SysRoots.h"
#include "serial/PortMap.h"
#include "serial/Reconnect.h"
#include "serial/comm_data.h"

namespace serial {

using namespace platform;

namespace {

// Only marked for translation here; the text is looked up where it is used, under the same
// context, because a static initialiser runs before any translator is installed.
const char* const kPseudoTerminalGone = QT_TRANSLATE_NOOP(
    "serial::PortConnection",
    "The pseudo-terminal has gone. Its number goes to the next terminal that is opened, so "
    "konsola does not wait for it: choose the port again when its program is back.");

QString KernelConsoleWarning() {
    return QCoreApplication::translate(
        "serial::PortConnection",
        "Warning: the kernel's console is on this port. The kernel writes its messages "
        "there, and a login prompt may read it too.");
}

}  // namespace

PortConnection::PortConnection(ConsoleLink& console) : PortConnection(console, Timing()) {}

PortConnection::PortConnection(ConsoleLink& console, Timing timing)
    : console_(console),
      timing_(timing),
      watch_([this] { OpenPort(); }, timing.lookMs),
      names_(timing.naming, [this](const std::vector<GivenName>& given) { NamesGiven(given); }),
      opener_([this](PortOpener::Outcome& outcome) { Opened(outcome); }) {
    deniedRetry_.setSingleShot(true);
    deniedRetry_.setInterval(timing_.deniedRetryMs);
    QObject::connect(&deniedRetry_, &QTimer::timeout, Guarded([this] { OpenPort(); }));
    appeared_.setSingleShot(true);
    // With no delay the timer still fires from the event loop, so the new attempt begins after the
    // failed one has written its status line, not in the middle of it.
    appeared_.setInterval(0);
    QObject::connect(&appeared_, &QTimer::timeout, Guarded([this] { OpenPort(); }));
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

// Ends in one of three ways: put off behind the open under way, answered at once through Conclude
// when no device may be tried, or started in opener_, whose answer comes to Opened.
void PortConnection::Open(bool afterLoss) {
    {
        std::lock_guard lock(m_);
        if (stopping_) {
            return;
        }
    }
    started_ = true;
    if (opener_.Busy()) {
        // After the open under way, which this one overtakes unless it opens
        // the port.
        again_ = true;
        // A loss is remembered even if a plain OpenPort follows, as the pseudo-terminal check
        // below depends on it.
        againAfterLoss_ = againAfterLoss_ || afterLoss;
        return;
    }
    const PortDevice device = names_.DeviceFor(portName_);
    const QString name = cp1250::Decode(portName_);
    const QString path = QFile::decodeName(device.path);
    if (device.path.isEmpty()) {
        Conclude(
            INVALID_HANDLE_VALUE, device, std::nullopt,
            QCoreApplication::translate("serial::PortConnection",
                                        "\"%1\" names no serial port; the ports are COM1 to COM4")
                .arg(name),
            nullptr);
        return;
    }
    if (afterLoss && platform::NamesAPseudoTerminal(device.path)) {
        // Whatever is at that number now, or soon, is another terminal.
        Conclude(INVALID_HANDLE_VALUE, device, std::nullopt,
                 path + QStringLiteral(": ") +
                     QCoreApplication::translate("serial::PortConnection", kPseudoTerminalGone),
                 nullptr);
        return;
    }
    // The device is refused before it is touched, so this does not count as an open attempt.
    if (!device.listed && IsKernelConsole(Roots(), device.path)) {
        // Only a line of the user's own opens the kernel's console.
        const PortFailure failure = KernelConsoleFailure();
        Conclude(INVALID_HANDLE_VALUE, device, failure,
                 path + QStringLiteral(": ") + failure.Text(), nullptr);
        return;
    }
    ++openAttempts_;
    // Kept for Opened, which needs the path and note of the device that was really tried; the name
    // may lead to another one by then.
    opening_ = device;
    overtaken_ = false;
    opener_.Start(device.path, timing_.holderLookMs, timing_.lockFillGraceMs);
}

// A success also answers an OpenPort that came meanwhile, unless the handle was closed in between.
// For example, two calls in a row whose first open succeeds give one open port, and the second
// call is dropped.
void PortConnection::Opened(PortOpener::Outcome& outcome) {
    // Overtaken: the port handle was closed meanwhile, or another OpenPort
    // came while this one failed (what it came for, a device appearing, a
    // holder letting go, may be what made this one fail).
    if (overtaken_ || (again_ && outcome.handle == INVALID_HANDLE_VALUE)) {
        if (outcome.handle != INVALID_HANDLE_VALUE) {
            // This handle was not stored in handle_, so nothing else would close it and the port
            // would stay taken.
            CloseHandle(outcome.handle);
        }
        overtaken_ = false;
        if (again_) {
            // The flags are copied and cleared before Open runs, because Open may set them again
            // for a later round.
            const bool afterLoss = againAfterLoss_;
            again_ = false;
            againAfterLoss_ = false;
            Open(afterLoss);
        }
        return;
    }
    again_ = false;
    againAfterLoss_ = false;
    const QString path = QFile::decodeName(opening_.path);
    QString reason;
    if (outcome.handle == INVALID_HANDLE_VALUE) {
        reason = path + QStringLiteral(": ") + outcome.failure->Text();
    } else {
        reason = path;
        if (outcome.details.lookCutShort) {
            reason += QLatin1Char('\n') + LookCutShortText();
        }
        if (IsKernelConsole(Roots(), opening_.path)) {
            reason += QLatin1Char('\n') + KernelConsoleWarning();
        }
    }
    Conclude(outcome.handle, opening_, outcome.failure, reason, &outcome.details);
}

// Runs on the UI thread for each finished attempt. details is null when no device was tried, and
// failure is empty when it succeeded or when there is nothing to wait for.
void PortConnection::Conclude(HANDLE port, const PortDevice& device,
                              const std::optional<PortFailure>& failure, QString reason,
                              const OpenDetails* details) {
    const QString name = cp1250::Decode(portName_);
    if (!device.note.isEmpty()) {
        reason += QLatin1Char('\n') + device.note;
    }
    {
        std::lock_guard lock(m_);
        handle_ = port;
        open_ = false;  // the receiver takes the port once it is set up, below
    }

    if (port == INVALID_HANDLE_VALUE) {
        if (failure.has_value()) {
            // Comes before the status line is written, since it adds to reason what is being
            // waited for.
            AfterFailedOpen(device.path, *failure, details, reason);
        } else {
            StopWaiting();
        }
        console_.SetStatusText(QString::fromUtf8("Błąd otwarcia portu ") + name, reason);
        return;
    }
    // A watch or timer left over from an earlier failure would otherwise open the port a second
    // time.
    StopWaiting();
    lost_ = false;
    console_.SetStatusText(QStringLiteral("Port: ") + name, reason);

    // Only the constant part counts: a request for 50 bytes gets 50 * 0 + 100 = 100 ms, the same
    // as a request for one byte.
    timeouts_.ReadIntervalTimeout = 0;
    timeouts_.ReadTotalTimeoutMultiplier = 0;
    timeouts_.ReadTotalTimeoutConstant = kReadTimeoutMs;
    timeouts_.WriteTotalTimeoutMultiplier = 0;
    timeouts_.WriteTotalTimeoutConstant = 0;
    SetCommTimeouts(port, timeouts_);
    SetCommMask(port, EV_RXCHAR);

    dcb_.DCBlength = 28;
    // The present state is read first, so that fields the settings string does not touch keep the
    // line's own values.
    GetCommState(port, dcb_);
    BuildCommDCBA("9600,N,8,1", dcb_);
    SetCommState(port, dcb_);

    // Only now may the receiver read: before its time-outs are set, a read
    // would wait for its 50 bytes however long they take.
    {
        std::lock_guard lock(m_);
        open_ = !stopping_;
    }
    // Wakes a receiver that sleeps in AwaitOpenPort.
    changed_.notify_all();
}

// Arms at most one kind of waiting and stops the others it would clash with. Cases that wait
// return from the switch; those that give up break out of it and reach StopWaiting at the end.
void PortConnection::AfterFailedOpen(const QByteArray& device, const PortFailure& failure,
                                     const OpenDetails* details, QString& reason) {
    const FailedOpen failed{failure.problem, NamesAPseudoTerminal(device), NodeAgeMs(device)};
    switch (ReconnectAfter(failed, timing_.deniedWindowMs)) {
        case Reconnect::WatchPath:
            deniedRetry_.stop();
            watch_.Watch(device);
            // What appeared between the failed open and the watch's arming
            // is reported by nothing but the look: it is tried once more.
            if ((failure.error == ENOENT || failure.error == ENOTDIR) &&
                !RealPath(device).isEmpty()) {
                // Only done for a path that was missing. After another error the path may have
                // been there all along, and an immediate retry could repeat the same failure
                // without a pause.
                appeared_.start();
            }
            reason +=
                QLatin1Char('\n') +
                (lost_
                     ? QCoreApplication::translate("serial::PortConnection",
                                                   "The device has gone; konsola waits for it and "
                                                   "opens it again when it is back.")
                     : QCoreApplication::translate("serial::PortConnection",
                                                   "konsola waits for the device and opens it when "
                                                   "it appears."));
            return;
        case Reconnect::RetrySoon:
            watch_.Stop();
            // Fires once, and each further refusal arms it again. With the default timings that
            // makes at most about 5000 / 250 = 20 tries before the node counts as old.
            deniedRetry_.start();
            reason += QLatin1Char('\n') + QCoreApplication::translate(
                                              "serial::PortConnection",
                                              "The device is new; konsola tries again while its "
                                              "permissions are being set.");
            return;
        case Reconnect::WaitForHolder: {
            // Opened as soon as the other program lets go, or the path comes
            // to lead elsewhere.
            deniedRetry_.stop();
            const PortUser holder = failure.holder.value_or(PortUser{});
            // The path the open really reached, with links resolved, is preferred. If a link led
            // to ttyUSB0 then and leads to ttyUSB1 now, the comparison below sees the change and
            // tries again at once.
            const QByteArray tried =
                details != nullptr && !details->real.isEmpty() ? details->real : RealPath(device);
            watch_.WatchHolder(holder.pid, device, tried, LockFileNamed(tried, Roots().lock));
            if (RealPath(device) != tried) {
                appeared_.start();  // it has, since the open
            }
            reason += QLatin1Char('\n') +
                      (holder.program.isEmpty()
                           ? QCoreApplication::translate("serial::PortConnection",
                                                         "opens when the other program lets go")
                           : QCoreApplication::translate("serial::PortConnection",
                                                         "opens when %1 lets go")
                                 .arg(holder.program));
            return;
        }
        case Reconnect::TerminalGone:
            reason += QLatin1Char('\n') +
                      QCoreApplication::translate("serial::PortConnection", kPseudoTerminalGone);
            break;
        case Reconnect::Stop:
            break;
    }
    StopWaiting();
}

// Number 0 means that the current name is not one a look can give out, so there is nothing to
// reopen.
void PortConnection::NamesGiven(const std::vector<GivenName>& given) {
    const int current = PortNumber(portName_);
    const bool ours = std::any_of(given.begin(), given.end(),
                                  [&](const GivenName& g) { return g.number == current; });
    if (current == 0 || !ours) {
        return;
    }
    {
        std::lock_guard lock(m_);
        // Goes on only if the last open failed or one is under way; in the second case OpenPort
        // just queues behind it. The lock is dropped before that call, because Open takes m_
        // itself and the mutex is not recursive.
        if (stopping_ || (handle_ != INVALID_HANDLE_VALUE && !opener_.Busy())) {
            return;  // open, not opened yet, or closed for a reopen
        }
    }
    OpenPort();
}

void PortConnection::StopWaiting() {
    watch_.Stop();
    deniedRetry_.stop();
    appeared_.stop();
}

// Runs on the UI thread, handed over by ReportLoss. Handle values are not reused, so a late report
// about an old port cannot match a newer one.
void PortConnection::PortLost(HANDLE port) {
    {
        std::lock_guard lock(m_);
        if (stopping_ || !open_ || handle_ != port) {
            return;  // closed or reopened meanwhile
        }
    }
    ClosePortHandle();
    // Set before the reopen, whose failure text depends on it; it stays set until an open
    // succeeds.
    lost_ = true;
    Open(true);
}

void PortConnection::ClosePortHandle() {
    overtaken_ = opener_.Busy();  // what it opens is not this handle's any more
    HANDLE port = NULL_HANDLE;
    {
        std::lock_guard lock(m_);
        port = handle_;
        open_ = false;  // the receiver waits from its next round on
    }
    // Closed without holding m_: a read in progress has to let go first, and the receiver needs m_
    // for its own steps. handle_ keeps the old value, and open_ alone says that it is no longer
    // usable.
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
        // The thread runs from here on, even with no port open; it then sleeps in AwaitOpenPort.
        receiver_ = MakeThread<TRead>(false, *this);
    }
}

// The order matters. Sources of new opens stop first, then the receiver is released from each
// place where it can block, and only then is it waited for. A repeated call, as from the
// destructor, finds no receiver left.
void PortConnection::Shutdown() {
    StopWaiting();
    names_.Stop();
    // Without this the receiver could be waiting for the UI thread to take a chunk while the UI
    // thread waits for the receiver below, and neither would go on.
    handOver_.Cancel();
    {
        std::lock_guard lock(m_);
        // Set under m_ so that a receiver between testing its condition and falling asleep cannot
        // miss the notification.
        stopping_ = true;
    }
    changed_.notify_all();
    opener_.Stop();  // an open under way ends, and what it opened is closed
    again_ = false;
    // Also ends a receiver blocked in WaitForBytes, which has no deadline of its own.
    ClosePortHandle();
    if (receiver_ != nullptr) {
        receiver_->WaitFor();
        receiver_.reset();
    }
}

// Begins a round of the receiver. The handle returned may be closed right after the lock is
// released; the read on it then fails, and the next round waits here.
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
    // The deadline counts from the start of the read: one that failed after 5 ms is followed by a
    // pause of about 95 ms, and one that used up its 100 ms by none.
    changed_.wait_until(lock, started + std::chrono::milliseconds(kReadTimeoutMs),
                        [&] { return stopping_ || !open_ || handle_ != port; });
}

void PortConnection::WaitForBytes(HANDLE port) {
    // A wait that fails (the port closed meanwhile) ends at once; the next
    // round finds out why.
    receiverAt_.store(ReceiverAt::WaitingForBytes, std::memory_order_relaxed);
    DWORD events = 0;
    // The mask set in Conclude makes a received byte end the wait. What ended it is not looked at,
    // because the next read shows it.
    WaitCommEvent(port, &events, nullptr);
    receiverAt_.store(ReceiverAt::Elsewhere, std::memory_order_relaxed);
}

// Must be called without m_ held: the UI thread takes m_ in PortLost while this thread waits for
// it. The handle is captured by value, so the loss is judged against the port that was read.
bool PortConnection::ReportLoss(HANDLE port) {
    auto lost = [this, port] { PortLost(port); };
    receiverAt_.store(ReceiverAt::HandingOver, std::memory_order_relaxed);
    const bool taken = handOver_.Send(lost);
    receiverAt_.store(ReceiverAt::Elsewhere, std::memory_order_relaxed);
    return taken;
}

// Unlike PortHandle, this does not give the old value of a closed handle, nor a handle whose port
// is still being set up.
HANDLE PortConnection::CurrentPort() const {
    std::lock_guard lock(m_);
    return open_ && !stopping_ ? handle_ : NULL_HANDLE;
}

}  // namespace serial
