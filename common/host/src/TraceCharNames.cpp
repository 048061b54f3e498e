/*
 * Turns a character byte into readable trace text: printable ASCII as itself, named control
 * characters in brackets, and the rest as a bracketed decimal number.
 */
#include "common/host/TraceCharNames.h"

namespace vm::host {

namespace {

const char* const kControlNames[32] = {
    nullptr, "[SOH]", "[STX]", "[ETX]", "[EOT]", "[ENQ]", "[ACK]", "[BEL]", "[BS]",  "[HT]",  "[LF]",
    "[VT]",  "[FF]",  "[CR]",  "[SO]",  "[SI]",  "[DLE]", "[DC1]", "[DC2]", "[DC3]", "[DC4]", "[NAK]",
    "[SYN]", "[ETB]", "[CAN]", "[EM]",  "[SUB]", "[ESC]", "[FS]",  "[GS]",  "[RS]",  "[US]"};

}  // namespace

const char* ControlCharName(uint8_t c) {
  if (c < 32) return kControlNames[c];
  if (c == 127) return "[DEL]";
  return nullptr;
}

// NUL has no name in the table, so 0 comes out as [0], just as 200 gives [200].
std::string TraceCharText(uint8_t c) {
  if (const char* name = ControlCharName(c)) return name;
  if (c >= 32 && c <= 126) return std::string(1, static_cast<char>(c));
  return "[" + std::to_string(c) + "]";
}

}  // namespace vm::host
