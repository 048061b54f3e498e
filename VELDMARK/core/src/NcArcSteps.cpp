// Cutting arcs into short feed moves.
#include "VELDMARK/core/NcArcSteps.h"

#include <cmath>

#include "VELDMARK/core/Plane.h"
#include "VELDMARK/core/Tolerance.h"

namespace veld {

namespace {

constexpr double kMaxSegments = 1e7;

}  // namespace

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
    a.centre.mode = (a.centre.mode & ~0xFu) | kNcPosMachine;
  }
  s.vec[0] = a.start[s.u] - cu;
  s.vec[1] = a.start[s.v] - cv;
  double ratio = a.stepAngle != 0.0 ? std::fabs(a.sweep / a.stepAngle) : 1.0;
  if (!(ratio <= kMaxSegments)) {
    // A resolution too fine to count: the most segments, spread evenly over the sweep.
    ratio = kMaxSegments;
    a.stepAngle = (a.stepAngle < 0 ? -std::fabs(a.sweep) : std::fabs(a.sweep)) / ratio;
  }
  const double count = std::ceil(ratio);
  s.remaining = count >= 1.0 ? static_cast<int32_t>(count) : 1;
  s.cosStep = std::cos(a.stepAngle);
  s.sinStep = std::sin(a.stepAngle);
  s.moving = s.planeMask;
  for (int i = 0; i < 4; ++i) {
    s.current[i] = a.start[i];
    const uint8_t bit = static_cast<uint8_t>(1u << i);
    if ((a.target.mask & bit) && !(s.planeMask & bit) &&
        std::fabs(a.target.coords[i] - a.start[i]) > LinearTolerance()) {
      a.centre.coords[i] = (a.target.coords[i] - a.start[i]) / (ratio > 0 ? ratio : 1.0);
      s.moving = static_cast<uint8_t>(s.moving | bit);
    }
  }
}

NcAxisPos nc_arc_steps_next(const NcArcData& a, NcArcSteps& s, double from[4]) {
  --s.remaining;
  NcAxisPos end = a.target;
  end.mask = static_cast<uint8_t>((a.target.mask & 0xF0) | s.moving | (a.target.mask & 0xF));
  end.mode = (a.target.mode & ~0xFu) | kNcPosMachine;
  if (s.remaining > 0) {
    const double x = s.vec[0], y = s.vec[1];
    s.vec[0] = x * s.cosStep - y * s.sinStep;
    s.vec[1] = x * s.sinStep + y * s.cosStep;
    end.coords[s.u] = a.centre.coords[s.u] + s.vec[0];
    end.coords[s.v] = a.centre.coords[s.v] + s.vec[1];
    for (int i = 0; i < 4; ++i) {
      const uint8_t bit = static_cast<uint8_t>(1u << i);
      if ((s.moving & bit) && !(s.planeMask & bit)) {
        end.coords[i] = a.target.coords[i] - s.remaining * a.centre.coords[i];
      }
    }
  }
  for (int i = 0; i < 4; ++i) {
    from[i] = s.current[i];
    if ((end.mask >> i) & 1) s.current[i] = end.coords[i];
  }
  return end;
}

}  // namespace veld
