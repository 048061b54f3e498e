#pragma once
// The interpreter object as flow control and the sub-program layer see it. It begins with its
// NcInterpHost, so block generators reach the context and the core through the same pointer.
// Program lines are read by index from the current text server; sub-program sources stack on
// top of the program's own server.

#include <cstdint>
#include <vector>

#include "VELDMARK/interpreter/NcInterpHost.h"

namespace veld {

class CTextServer;
struct NcCodeTable;
struct NcModalState;

// Interpreter flag bits.
inline constexpr uint32_t kNcInterpInputEnded = 0x8;

struct NcInterpreter {
  NcInterpHost host;  // first member
  NcCodeTable* codes;
  NcModalState* modal;
  uint32_t flags;
  CTextServer* text;                   // the program's text (not owned)
  std::vector<CTextServer*>* sources;  // sub-program sources on top of text, owned; may be null
};

// The server lines are read from: the innermost sub-program source, else the program's text.
CTextServer* nc_interp_text(NcInterpreter* interp);
// Line index of the current text into buffer (size bytes, always terminated). The length, or -1
// when the line is not available yet; past the end the text is empty and the answer 0.
int nc_interp_read_line(NcInterpreter* interp, int index, char* buffer, int size);
int nc_interp_line_count(NcInterpreter* interp);

}  // namespace veld
