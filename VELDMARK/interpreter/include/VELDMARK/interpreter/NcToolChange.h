#pragma once
// The manual tool change: the custom code that records the state around an M6 line, the
// tool-insert generator that then emits the moves and the operator prompt one at a time, and the
// callback that switches the soft-limit check off and on at its place in the block stream.

#include <cstdint>

#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/NcBlock.h"

namespace veld {

struct NcContext;

// What an M6 line leaves for the tool-insert generator in force (the object of its block).
struct NcToolChangeRecord {
  int32_t spindle;     // spindle state at the change (0 off)
  uint8_t axisMask;    // axes the line gave
  int32_t feedGiven;
  double start[4];
  double current[4];   // where the sequence's moves have taken the machine
  NcAxisPos target;
  double lengthBefore[4];
  double lengthAfter[4];
  uint32_t flags;
  int32_t tool;
  Bits512 outputs;     // output state at the change
};

// Record flags set by the M6 line.
inline constexpr uint32_t kNcToolChangeMarker = 0x2;        // Q 1234 or Q 4321
inline constexpr uint32_t kNcToolChangeMarkerRemove = 0x4;  // Q 4321
inline constexpr uint32_t kNcToolChangeToolGiven = 0x8;

// Custom code of the tool change, called at the block builder's steps 0, 2 and 3.
// Answers 0, 1024 "Out of Memory Error" or 2049.
int nc_toolchange_record(int step, NcContext* ctx, NcBlockList* produced);
// The default tool-insert generator (handler of block type 57). Answers 1.
int nc_toolchange_generator(NcInterpreter* interp, NcBlock* generator);
// Frees a record still pending between the builder's steps (the line was abandoned).
void nc_toolchange_discard(NcContext* ctx);
// Callback of type-42 blocks: argument 1 switches the soft-limit check on, 0 off.
int nc_cb_soft_limits(CtlCore* core, NcBlock* block, int phase);

}  // namespace veld
