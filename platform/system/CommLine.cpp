// The line settings (Comm.h): DCB records to and from termios, and the mode
// text "9600,N,8,1".
#include <termios.h>

#include <QList>
#include <cerrno>

#include "platform/system/Comm.h"
#include "platform/system/CommBaud.h"
#include "platform/system/CommHandles.h"

namespace platform {

using comm::Fail;

// dcb is written only after tcgetattr succeeds, so a failed call leaves the caller's record as it
// was.
bool GetCommState(HANDLE handle, DCB& dcb) {
    comm::Lease lease(handle);
    if (!lease) {
        return Fail(EBADF);
    }
    termios t{};
    if (::tcgetattr(lease.fd, &t) != 0) {
        return Fail(errno);
    }
    dcb.BaudRate = comm::SpeedToBaud(::cfgetispeed(&t));
    switch (t.c_cflag & CSIZE) {
        case CS5:
            dcb.ByteSize = 5;
            break;
        case CS6:
            dcb.ByteSize = 6;
            break;
        case CS7:
            dcb.ByteSize = 7;
            break;
        // CSIZE is a two-bit field, so what remains is CS8.
        default:
            dcb.ByteSize = 8;
            break;
    }
    if ((t.c_cflag & PARENB) == 0) {
        dcb.Parity = NOPARITY;
    } else {
        // PARODD has a meaning only while PARENB is set, which is why PARENB is tested first.
        dcb.Parity = (t.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
    }
    dcb.fParity = (t.c_iflag & INPCK) != 0;
    dcb.StopBits = (t.c_cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fOutxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    dcb.fOutX = (t.c_iflag & IXON) != 0;
    dcb.fInX = (t.c_iflag & IXOFF) != 0;
    return true;
}

// Parses into locals and fills dcb at the end, so bad text changes nothing in it. The text "19200,
// e,7,2" gives 19200 baud, EVENPARITY with fParity on, 7 data bits and TWOSTOPBITS. Flow control
// is not part of the text and is switched off.
bool BuildCommDCBA(const char* mode, DCB& dcb) {
    if (mode == nullptr) {
        return Fail(EINVAL);
    }
    const QList<QByteArray> parts = QByteArray(mode).split(',');
    if (parts.size() != 4) {
        return Fail(EINVAL);
    }
    const QByteArray baudText = parts[0].trimmed();
    const QByteArray parityText = parts[1].trimmed().toUpper();
    const QByteArray dataText = parts[2].trimmed();
    const QByteArray stopText = parts[3].trimmed();

    bool ok = false;
    const uint baud = baudText.toUInt(&ok);
    // toUInt accepts a leading plus sign, so "+9600" has to be turned away by hand; a minus sign
    // or a number too large for uint already clears ok.
    if (!ok || baud == 0 || baudText.startsWith('+')) {
        return Fail(EINVAL);
    }
    BYTE parity = NOPARITY;
    if (parityText == "N") {
        parity = NOPARITY;
    } else if (parityText == "O") {
        parity = ODDPARITY;
    } else if (parityText == "E") {
        parity = EVENPARITY;
    } else {
        return Fail(EINVAL);
    }
    if (dataText.size() != 1 || dataText[0] < '5' || dataText[0] > '8') {
        return Fail(EINVAL);
    }
    BYTE stop = ONESTOPBIT;
    if (stopText == "1") {
        stop = ONESTOPBIT;
    } else if (stopText == "2") {
        stop = TWOSTOPBITS;
    } else {
        return Fail(EINVAL);
    }

    dcb.BaudRate = baud;
    dcb.Parity = parity;
    dcb.fParity = parity != NOPARITY;
    dcb.ByteSize = BYTE(dataText[0] - '0');
    dcb.StopBits = stop;
    dcb.fOutxCtsFlow = false;
    dcb.fOutX = false;
    dcb.fInX = false;
    return true;
}

// Checks speed, data bits, parity and stop bits before touching the line, so a value that can't be
// expressed leaves the port unchanged. The rest is read, modify and write: flags outside the masks
// keep the values the port had.
bool SetCommState(HANDLE handle, const DCB& dcb) {
    comm::Lease lease(handle);
    if (!lease) {
        return Fail(EBADF);
    }
    speed_t speed = B0;
    if (!comm::BaudToSpeed(dcb.BaudRate, speed)) {
        return Fail(EINVAL);
    }
    tcflag_t size = 0;
    switch (dcb.ByteSize) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return Fail(EINVAL);
    }
    tcflag_t parity = 0;
    switch (dcb.Parity) {
        case NOPARITY:
            parity = 0;
            break;
        case ODDPARITY:
            parity = PARENB | PARODD;
            break;
        case EVENPARITY:
            parity = PARENB;
            break;
        default:
            return Fail(EINVAL);
    }
    tcflag_t stop = 0;
    if (dcb.StopBits == TWOSTOPBITS) {
        stop = CSTOPB;
    } else if (dcb.StopBits != ONESTOPBIT) {
        return Fail(EINVAL);
    }
    const tcflag_t hardware = dcb.fOutxCtsFlow ? CRTSCTS : 0;

    termios t{};
    if (::tcgetattr(lease.fd, &t) != 0) {
        return Fail(errno);
    }
    // Each bit to be replaced must be listed, or its old value would survive the OR below. CMSPAR
    // is listed because, left set, it would turn odd or even parity into mark or space.
    const tcflag_t cmask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    // CREAD turns the receiver on, and CLOCAL makes the line ignore carrier detect, so a cable
    // without that wire works.
    t.c_cflag = (t.c_cflag & ~cmask) | size | parity | stop | hardware | CREAD | CLOCAL;
    // IXANY is cleared and not set again: with it, any received byte would restart output that
    // XOFF had stopped.
    t.c_iflag &= ~tcflag_t(INPCK | IXON | IXOFF | IXANY);
    t.c_iflag |= (dcb.fParity ? INPCK : 0) | (dcb.fOutX ? IXON : 0) | (dcb.fInX ? IXOFF : 0);
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) {
        return Fail(errno);
    }
    if (::tcsetattr(lease.fd, TCSANOW, &t) != 0) {
        return Fail(errno);
    }
    // tcsetattr succeeds when any part of the change took; check that all did.
    termios back{};
    if (::tcgetattr(lease.fd, &back) != 0) {
        return Fail(errno);
    }
    const tcflag_t imask = INPCK | IXON | IXOFF;
    // Asking for 7 data bits from a driver that stays at CS8 ends here. The parts that did take
    // remain in force.
    if ((back.c_cflag & cmask) != (t.c_cflag & cmask) ||
        (back.c_iflag & imask) != (t.c_iflag & imask) || ::cfgetispeed(&back) != speed ||
        ::cfgetospeed(&back) != speed) {
        return Fail(EINVAL);
    }
    return true;
}

}  // namespace platform
