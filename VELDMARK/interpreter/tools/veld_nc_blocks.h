#pragma once
// The block stream of a program through the interpreter's produce loop ("veld-nc blocks"), for
// the tools that run programs without the command line.

#include <cstdio>

namespace veld {
class CTextSource;
}

struct BlocksRun {
  const char* codFile = nullptr;     // the code table (checked to load by the caller)
  const char* customFile = nullptr;  // the custom code table, or null
  long maxSteps = 0;                 // produce steps before the program is refused; 0: by its length
  bool countOnly = false;            // only the number of blocks is printed
  bool toolChange = false;           // M6 runs the control's manual tool change, as in a run
};

// Runs the program the source serves (lineCount lines; the source is taken and deleted) and
// prints its blocks on out, errors on err. 0 when the program ended, 1 when it stopped on an
// error or did not end within the steps, 2 when the interpreter could not be made.
int RunBlocks(const BlocksRun& run, veld::CTextSource* source, long lineCount, std::FILE* out,
              std::FILE* err);
