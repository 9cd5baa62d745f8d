#pragma once

#include <termios.h>

#include "platform/system/WinTypes.h"

// Inside the serial devices (Comm.h): the baud rates a line can be given, as
// numbers and as termios speeds.
namespace platform::comm {

// The termios speed of a baud rate; false for a rate termios has no speed for.
bool BaudToSpeed(DWORD baud, speed_t& speed);

// The baud rate of a termios speed; 0 for one outside the table.
DWORD SpeedToBaud(speed_t speed);

}  // namespace platform::comm
