#pragma once
// The feed moves a segmented arc is cut into, one after the other: the interpreter's segment
// generator makes blocks of them, the run-time estimate adds them up without making any.

#include <cstdint>

#include "VELDMARK/core/NcBlock.h"

namespace veld {

struct NcArcSteps {
  double vec[2];  // radius vector in the plane, from the centre to the current point
  uint8_t u, v;   // the plane axes
  uint8_t moving;  // every axis that moves: the plane's and the others that change
  uint8_t planeMask;
  int32_t remaining;  // segments still to come
  double cosStep, sinStep;
  double current[4];  // where the next segment starts
};

// Prepares the steps of the arc: its centre becomes absolute, a step too fine to count is widened
// to spread the most segments over the sweep, and the centre's entries of the moving axes outside
// the plane take their increment per segment.
void nc_arc_steps_begin(NcArcData& arc, NcArcSteps& steps);
// The end of the next segment (machine coordinates; the moving axes in its mask) and its start
// (from); the steps move on to its end. The last segment (remaining 0 afterwards) ends at the
// arc's target.
NcAxisPos nc_arc_steps_next(const NcArcData& arc, NcArcSteps& steps, double from[4]);

}  // namespace veld
