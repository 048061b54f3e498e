#pragma once
// The termios form of a port's line settings (private to the serial port and its tests; the
// pseudo-terminals of the tests keep only part of what a real port keeps).
#include <termios.h>

#include "platform/sys/SerialPort.h"

namespace vm::sys::serial_detail {

// Changes `tio` to raw binary mode with the settings; false for an unsupported baud rate or size.
bool BuildTermios(const LineSettings& settings, termios& tio);

}  // namespace vm::sys::serial_detail
