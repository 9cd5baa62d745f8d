#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/system/PortLock.h"
#include "platform/system/PortUsers.h"
#include "platform/system/WinTypes.h"

// Serial devices, in the shape of the Windows communications API: a device is
// opened into a handle, its time-outs and line settings are records, and a
// read of up to n bytes ends by the time-outs' rules. Built on termios.
//
// Every call may come from any thread. Closing a handle while another thread
// reads it is safe: the read is woken and ends, and the close waits until it
// has let go of the device before the descriptor is released.
//
// Where it is built, one concern a file (platform/system/):
//   CommHandles.{h,cpp}  the table of open handles and the leases a call holds
//                        on its device while another thread may close it;
//                        GetLastError
//   CommBaud.{h,cpp}     the baud rates and their termios speeds
//   CommFailure.cpp      ClassifyFailure: what a failed read (or open) says;
//                        NodeAgeMs: how new a device node is
//   CommUart.{h,cpp}     whether a UART stands behind an 8250 port
//   CommOpen.cpp         CreateFileA (lock file, exclusive open, raw line) and
//                        CloseHandle (the line's settings back, lock removed)
//   CommLine.cpp         GetCommState, SetCommState: DCB to and from termios;
//                        BuildCommDCBA, the mode text "9600,N,8,1"
//   CommRead.cpp         SetCommTimeouts, GetInQueue, ReadFile: the read loop
//                        and its wake-up by CloseHandle; SetCommMask,
//                        WaitCommEvent: the wait for the first byte
// CommHandles.h, CommBaud.h and CommUart.h are for those pieces only; callers
// include this header. Their test seams are in CommTesting.h.
namespace platform {

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout = 0;         // ms allowed between two bytes; 0: unused
    DWORD ReadTotalTimeoutMultiplier = 0;  // ms per requested byte
    DWORD ReadTotalTimeoutConstant = 0;    // ms added to the total
    DWORD WriteTotalTimeoutMultiplier = 0;
    DWORD WriteTotalTimeoutConstant = 0;
};

inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;

inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE TWOSTOPBITS = 2;

// The line settings of a device. The line is always binary: nothing is
// translated.
struct DCB {
    DWORD DCBlength = 0;
    DWORD BaudRate = 0;
    bool fParity = false;       // check parity on input
    bool fOutxCtsFlow = false;  // hardware flow control (RTS/CTS)
    bool fOutX = false;         // XON/XOFF on output
    bool fInX = false;          // XON/XOFF on input
    BYTE ByteSize = 8;
    BYTE Parity = NOPARITY;
    BYTE StopBits = ONESTOPBIT;
};

// The error code of the calling thread's last failed call (an errno value);
// SystemErrorText (Exception.h) gives its text.
int GetLastError();

// What a failed CreateFileA or ReadFile says about the device.
enum class DeviceFailure {
    Gone,        // no device at that path, or it went away (unplugged, hung up)
    Busy,        // someone else holds it
    Denied,      // the user may not open it
    NoHardware,  // a UART port with no UART behind it (ENOMEDIUM)
    Other,       // anything else (including a read ended by CloseHandle)
};
DeviceFailure ClassifyFailure(int error);

// How long ago the device node at path (after symbolic links) was made or
// had its owner or permissions changed, in milliseconds; -1 when there is no
// such node.
qint64 NodeAgeMs(const QByteArray& path);

// Opens the serial device at path. The path is followed once, and the node
// it leads to is what is locked and opened: only a serial port (a tty
// device, or the port end of a pseudo-terminal; not /dev/tty, /dev/console or
// /dev/ptmx) is ever opened, anything else is refused before it is touched
// (ENOTTY).
//
// shareMode 0 opens it exclusively: no other opener, in this process or
// another, gets the device while the handle is open. That takes the device's
// lock file in the lock folder of serial programs (PortLock.h) before the
// device is touched: a lock held by a live process refuses the open, a stale
// one is removed, and the handle holds its own until CloseHandle (or the
// process's exit). A device that another process has open (one that keeps
// no lock file, as far as procfs shows it) is refused too (EBUSY). Then flock
// and TIOCEXCL. Where the lock folder cannot be written, flock and TIOCEXCL
// keep out who they can. When the node opened is another device than the
// one the lock was named for (it was replaced meanwhile), the open is
// refused (ESTALE).
//
// The look for another process that has the device open (OtherOpener,
// PortUsers.h) runs for at most the time details gives (else
// kOtherOpenerLookMs); past it, the open goes ahead on the lock file, flock
// and TIOCEXCL alone. An empty lock file counts as being made for the time
// details gives (else kLockFillGraceMs, PortLock.h).
//
// A port of the 8250 driver whose UART type is unknown has no UART behind it:
// it is refused (ENOMEDIUM). The line is put in raw mode (no echo, no
// canonical input, no character translation, receiver on, modem lines
// ignored); its original settings come back on CloseHandle. Returns
// INVALID_HANDLE_VALUE on failure (GetLastError tells why, and
// WhyOpenFailed, PortProblem.h, what that means for the user, from details).
inline constexpr int kOtherOpenerLookMs = 250;
struct OpenDetails {
    int lookMs = kOtherOpenerLookMs;            // in: how long the look for other openers may take
    qint64 lockFillGraceMs = kLockFillGraceMs;  // in: how long an empty lock counts as being made
    QByteArray real;                            // the node the path led to; empty: it led nowhere
    std::optional<PortUser> holder;             // who holds the device, where a holder refused it
    bool lookCutShort = false;                  // the look did not finish in time
};
HANDLE CreateFileA(const QByteArray& path, DWORD desiredAccess, DWORD shareMode,
                   OpenDetails* details = nullptr);

// Closes a handle: wakes a read or WaitCommEvent in progress, waits until it has let go,
// restores the line's original settings, releases the device and removes its
// lock file. False for a handle that is not open (never opened, failed, or
// closed already).
bool CloseHandle(HANDLE handle);

bool SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS& timeouts);

// Reads the line settings of the device into dcb.
bool GetCommState(HANDLE handle, DCB& dcb);

// Applies a mode text "baud,parity,data,stop" such as "9600,N,8,1" (parity one
// of N, E, O; data bits 5 to 8; stop bits 1 or 2) to dcb. It also turns XON/XOFF and
// hardware flow control off. False, and dcb unchanged, for a malformed text.
bool BuildCommDCBA(const char* mode, DCB& dcb);

// Writes dcb to the device. False when the device refuses a setting or does
// not keep it.
bool SetCommState(HANDLE handle, const DCB& dcb);

// The number of bytes received and waiting to be read in the device's input
// queue. A read of up to that many bytes returns at once with them. False
// when the handle is not open or the device has gone.
bool GetInQueue(HANDLE handle, DWORD* queued);

// Reads up to n bytes. With a total time-out (multiplier × n + constant ms)
// the read returns when n bytes have arrived or when the time-out has passed
// since it began, with whatever has arrived by then, possibly nothing. A
// device that has gone (hang-up, read error) delivers nothing and fails, but
// only once the time-out has passed, so a caller that loops on it is not
// woken more often than the time-out allows. A read woken by CloseHandle ends
// at once, keeping the bytes it already has.
bool ReadFile(HANDLE handle, void* buffer, DWORD n, DWORD* bytesRead);

// The events WaitCommEvent waits for (SetCommMask) and reports.
inline constexpr DWORD EV_RXCHAR = 0x0001;  // bytes are waiting in the input queue
inline constexpr DWORD EV_ERR = 0x0080;     // the line hung up or failed

// Chooses the events WaitCommEvent waits for; 0 chooses none. A wait in
// progress on the handle, in another thread, ends at once, reporting no
// event. Every handle starts with none.
bool SetCommMask(HANDLE handle, DWORD mask);

// Waits, without a deadline, for an event that SetCommMask chose, and stores
// it in *mask: EV_RXCHAR when bytes are waiting to be read (at once when some
// already are). A line that hangs up or fails ends the wait whatever was
// chosen, as EV_ERR: the next ReadFile tells what happened. A SetCommMask
// meanwhile ends it with *mask 0. Fails at once when no event is chosen
// (EINVAL) or overlapped is not null (the wait is always synchronous), and
// fails with ECANCELED when CloseHandle closes the handle meanwhile (the close
// wakes the wait and waits until it has let go).
bool WaitCommEvent(HANDLE handle, DWORD* mask, void* overlapped);

}  // namespace platform
