#pragma once
// How a character of controller terminal traffic is written into a communication trace: the
// control characters 1 to 31 by their names in brackets ("[SOH]" ... "[US]"), 127 as "[DEL]",
// the printable characters 32 to 126 as themselves, and every other value (0, 128 to 255) as
// its code in decimal in brackets ("[0]", "[200]"). Shared by every trace writer of the system.
#include <cstdint>
#include <string>

namespace vm::host {

// The bracketed name of a control character 1 to 31 or 127; null for any other value.
const char* ControlCharName(uint8_t c);

// The trace text of one character, as described above ("[LF]" for 10, without a line break).
std::string TraceCharText(uint8_t c);

}  // namespace vm::host
