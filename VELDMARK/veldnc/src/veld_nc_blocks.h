#pragma once
// The block stream of a program through the interpreter's produce loop ("veld-nc blocks"), for
// the tools that run programs without the command line.

#include <cstdio>
#include <functional>

namespace veld {
class CTextSource;
class NcProduceLink;
struct NcInterpreter;
struct NcBlock;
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

// The produce steps a program of lineCount lines may take: `given`, or by default far more than
// any program the tools are given needs.
long BlocksStepLimit(long given, long lineCount);

// The produce loop of RunBlocks on an interpreter already made and reset: the blocks are printed
// (or counted) on out until the program ends, stops on an error or has taken maxSteps steps;
// `reached`, when given, is called with each block before it is freed, as the machine reaches it.
// 0 when the program ended, 1 otherwise.
int ProduceBlocks(veld::NcProduceLink& link, veld::NcInterpreter* interp, long maxSteps, bool countOnly,
                  std::FILE* out, std::FILE* err, const std::function<void(veld::NcBlock*)>& reached = {});
