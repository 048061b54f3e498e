// Cutting arcs into short feed moves.
#include "VELDMARK/core/NcArcSteps.h"

#include <cmath>

#include "VELDMARK/core/Plane.h"
#include "VELDMARK/core/Tolerance.h"

namespace veld {

namespace {

constexpr double kMaxSegments = 1e7;

}  // namespace

// Prepares the stepping state and also changes the arc itself, so pass the same arc on to
// nc_arc_steps_next.
void nc_arc_steps_begin(NcArcData& a, NcArcSteps& s) {
  s.u = static_cast<uint8_t>(nc_plane_axis1(a.plane));
  s.v = static_cast<uint8_t>(nc_plane_axis2(a.plane));
  s.planeMask = nc_plane_mask(a.plane);
  double cu = a.centre.coords[s.u], cv = a.centre.coords[s.v];
  if ((a.centre.mode & 0xF) == kNcPosRelative) {
    // Work with the absolute centre.
    cu += a.start[s.u];
    cv += a.start[s.v];
    a.centre.coords[s.u] = cu;
    a.centre.coords[s.v] = cv;
    // Marking the stored centre as absolute stops a second call from adding the start again.
    a.centre.mode = (a.centre.mode & ~0xFu) | kNcPosMachine;
  }
  s.vec[0] = a.start[s.u] - cu;
  s.vec[1] = a.start[s.v] - cv;
  double ratio = a.stepAngle != 0.0 ? std::fabs(a.sweep / a.stepAngle) : 1.0;
  // The negated test also catches NaN, and the cap keeps the count within int32_t.
  if (!(ratio <= kMaxSegments)) {
    // A resolution too fine to count: the most segments, spread evenly over the sweep.
    ratio = kMaxSegments;
    a.stepAngle = (a.stepAngle < 0 ? -std::fabs(a.sweep) : std::fabs(a.sweep)) / ratio;
  }
  const double count = std::ceil(ratio);
  // A part step counts as a segment: a sweep of 90 degrees in steps of 20 gives 4.5, so 5
  // segments. A zero sweep still gives one.
  s.remaining = count >= 1.0 ? static_cast<int32_t>(count) : 1;
  s.cosStep = std::cos(a.stepAngle);
  s.sinStep = std::sin(a.stepAngle);
  s.moving = s.planeMask;
  s.linearCount = 0;
  for (int i = 0; i < 4; ++i) {
    s.current[i] = a.start[i];
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if ((a.target.mask & bit) && !(s.planeMask & bit) &&
        std::fabs(a.target.coords[i] - a.start[i]) > LinearTolerance()) {
      // For axes outside the plane, the centre slot holds the travel per step. Dividing by the
      // unrounded ratio keeps it in proportion to the angle: at 4.5, a full step covers 1/4.5 of
      // the distance.
      a.centre.coords[i] = (a.target.coords[i] - a.start[i]) / (ratio > 0 ? ratio : 1.0);
      s.moving = static_cast<uint8_t>(s.moving | bit);
      s.linear[s.linearCount++] = static_cast<uint8_t>(i);
    }
  }
  s.maskedCount = 0;
  for (int i = 0; i < 4; ++i) {
    if (((s.moving | a.target.mask) >> i) & 1) s.masked[s.maskedCount++] = static_cast<uint8_t>(i);
  }
}

NcAxisPos nc_arc_steps_next(const NcArcData& a, NcArcSteps& s, double from[4]) {
  NcAxisPos end = a.target;
  // Axes that move are reported even if the target did not name them; the upper mask bits pass
  // through unchanged.
  end.mask = static_cast<uint8_t>((a.target.mask & 0xF0) | s.moving | (a.target.mask & 0xF));
  end.mode = (a.target.mode & ~0xFu) | kNcPosMachine;
  nc_arc_steps_advance(a, s, end.coords, from);
  return end;
}

}  // namespace veld
