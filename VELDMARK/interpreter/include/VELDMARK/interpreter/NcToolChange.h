#pragma once
// The manual tool change: the custom code that records the state around an M6 line, the
// tool-insert generator that then emits the moves and the operator prompt one at a time, and the
// callback that switches the soft-limit check off and on at its place in the block stream.

#include "VELDMARK/core/NcBlock.h"

namespace veld {

struct NcContext;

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
