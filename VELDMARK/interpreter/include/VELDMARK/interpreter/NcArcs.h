#pragma once
// Arc preparation (check, radius correction, sweep and step angle, full circles, helix check)
// and the cutting of arcs into short feed moves.

#include "VELDMARK/core/NcBlock.h"

namespace veld {

struct NcContext;

inline constexpr int kNcErrCopyFailed = 8;

// Appends the prepared arc (one block, or two half circles when split_full_circle) followed by
// the correction move, or a stop-with-error block that holds the arc. Answers 0, 1024 or 8.
// The context gives the machine's tolerances, helical capabilities and strict mode.
int nc_arc_finish(const NcContext* ctx, NcBlockList* produced, NcBlock* arc,
                  bool split_full_circle);
// Recomputes the step angle and sweep of an arc whose geometry has changed.
void nc_arc_angles(const NcContext* ctx, NcBlock* arc);
// Expansion handler of arcs: an arc without the segment flag passes; otherwise a generator.
NcBlock* nc_arc_expand(NcInterpreter* interp, NcBlock* arc);
// A generator block that cuts a copy of the arc into feed moves; none when out of memory.
NcBlock* nc_block_new_arc_segmenter(const NcBlock* arc);
int nc_arc_segment_step(NcInterpreter* interp, NcBlock* generator);

}  // namespace veld
