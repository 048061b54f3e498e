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
  // The moving axes outside the plane, and every axis of a segment's mask, in axis order.
  uint8_t linear[4];
  uint8_t linearCount;
  uint8_t masked[4];
  uint8_t maskedCount;
};

// Prepares the steps of the arc: its centre becomes absolute, a step too fine to count is widened
// to spread the most segments over the sweep, and the centre's entries of the moving axes outside
// the plane take their increment per segment.
void nc_arc_steps_begin(NcArcData& arc, NcArcSteps& steps);
// The end of the next segment (machine coordinates; the moving axes in its mask) and its start
// (from); the steps move on to its end. The last segment (remaining 0 afterwards) ends at the
// arc's target.
NcAxisPos nc_arc_steps_next(const NcArcData& arc, NcArcSteps& steps, double from[4]);
// The same on bare coordinates: end holds the arc's target coordinates before the first segment
// and gets each segment's end along the moving axes (the others keep the target's); from gets
// the segment's start. Inline: the estimate adds up millions of segments.
inline void nc_arc_steps_advance(const NcArcData& a, NcArcSteps& s, double end[4],
                                 double from[4]) {
  --s.remaining;
  if (s.remaining > 0) {
    const double x = s.vec[0], y = s.vec[1];
    s.vec[0] = x * s.cosStep - y * s.sinStep;
    s.vec[1] = x * s.sinStep + y * s.cosStep;
    end[s.u] = a.centre.coords[s.u] + s.vec[0];
    end[s.v] = a.centre.coords[s.v] + s.vec[1];
    for (int k = 0; k < s.linearCount; ++k) {
      const int i = s.linear[k];
      end[i] = a.target.coords[i] - s.remaining * a.centre.coords[i];
    }
  } else {
    for (int k = 0; k < s.maskedCount; ++k) end[s.masked[k]] = a.target.coords[s.masked[k]];
  }
  for (int i = 0; i < 4; ++i) from[i] = s.current[i];
  for (int k = 0; k < s.maskedCount; ++k) s.current[s.masked[k]] = end[s.masked[k]];
}

}  // namespace veld
