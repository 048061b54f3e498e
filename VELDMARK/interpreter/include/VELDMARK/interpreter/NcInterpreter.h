#pragma once
// The interpreter object as flow control and the sub-program layer see it. It begins with its
// NcInterpHost, so block generators reach the context and the core through the same pointer.
// Program lines are read by index from the core's text source; sub-program sources are pushed on
// top of the program's own text on the core's text-source stack.

#include <cstdint>
#include <string>
#include <vector>

#include "VELDMARK/interpreter/NcInterpHost.h"

namespace veld {

class CTextServer;
struct NcBlockList;
struct NcCodeTable;
struct PtrList;
struct NcModalState;
class NcVarStore;
class NcParseEnv;

// Interpreter flag bits.
inline constexpr uint32_t kNcInterpReadyClosed = 0x1;     // expanded-to-ready stage closed
inline constexpr uint32_t kNcInterpExpandClosed = 0x2;    // compensated-to-expanded stage closed
inline constexpr uint32_t kNcInterpInputEnded = 0x8;
inline constexpr uint32_t kNcInterpCoreSawEnd = 0x10;     // no more ready blocks are offered
inline constexpr uint32_t kNcInterpMidStart = 0x20;       // starting in mid-program

struct NcInterpreter {
  NcInterpHost host;  // first member
  NcCodeTable* codes;
  NcModalState* modal;
  uint32_t flags;
  // The produce loop (NcProduce.h); all null until nc_interp_lists_create.
  NcCodeTable* custom;  // custom code table, may be null (owned: freed with the interpreter)
  PtrList* errors;      // error records of the current line
  NcBlockList* produced;
  NcBlockList* pending;      // held while cutter compensation looks ahead
  NcBlockList* compensated;
  NcBlockList* expanded;
  NcBlockList* ready;
  uint8_t skipTypes[10];  // bit n: blocks of type n are dropped while starting in mid-program
  int32_t throttle;       // produce calls held back while the block pool runs low
  std::vector<std::string>* injected;  // lines read before the program text, next at the back
  double softLimits[4][2];  // per axis negative and positive soft limit, copied at reset
  // What the lines of a run read through: the core's macro variables and the machine (owned by
  // the link that created the interpreter; null when it was made by hand).
  NcVarStore* runVars;
  NcParseEnv* runEnv;
};

// The server lines are read from: the core's current text source (the innermost sub-program
// source, else the program's text); null without one.
CTextServer* nc_interp_text(NcInterpreter* interp);
// The program's own text, below any sub-program source.
CTextServer* nc_interp_program_text(NcInterpreter* interp);
// Line index of the current text into buffer (size bytes, always terminated). The length, or -1
// when the line is not available yet; past the end the text is empty and the answer 0.
int nc_interp_read_line(NcInterpreter* interp, int index, char* buffer, int size);
// Lines of the current text source (0 without one).
int nc_interp_line_count(NcInterpreter* interp);

}  // namespace veld
