#pragma once
// Canned-cycle expansion: the check of a cycle block's words and the generator that emits the
// cycle's moves one step at a time.

#include <cstdint>

#include "VELDMARK/core/NcBlock.h"

namespace veld {

struct NcContext;

inline constexpr int kNcErrTappingNotSupported = 1058;

// Rigid tapping (cycle kind 13) is done by the controller layer: it emits the blocks of one step
// and sets the cycle block's step state (-1 at the end).
using NcRigidTapFn = int (*)(NcInterpreter* interp, NcBlock* cycle);

// 0, or the first missing word of the kind (checked Z, R, Q, P): 21, 20, 18, 17; 19 when a
// peck depth is below twice the position tolerance.
int nc_cycle_required_words(int kind, uint32_t flags, const NcContext* ctx);
// Expansion handler of cycle blocks: a stop-with-error block holding the cycle, or a generator
// owning it.
NcBlock* nc_cycle_expand(NcInterpreter* interp, NcBlock* cycle);
int nc_cycle_step(NcInterpreter* interp, NcBlock* generator);

}  // namespace veld
