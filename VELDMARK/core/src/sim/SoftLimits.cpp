// Soft-limit geometry: clipping a straight move to the soft-limit box, and testing an arc.
#include <cmath>

#include "VELDMARK/core/SimControl.h"

namespace veld {

namespace {

constexpr int kLimitAxes = 3;
constexpr int kShorten = 0x10;
constexpr int kUseRadius = 0x20;

bool Selected(int flags, int axis) { return (flags >> axis) & 1; }

bool Outside(const double p[], const double limits[][2], int axis) {
  return p[axis] < limits[axis][0] || p[axis] > limits[axis][1];
}

}  // namespace

// Returns 1 when a selected axis would pass its limit, else 0; target is changed just when
// kShorten is set.
int ctl_clip_to_soft_limits(const double start[], double target[], const double limits[][2],
                            int flags) {
  bool beyond = false;
  for (int a = 0; a < kLimitAxes && !beyond; ++a) {
    if (!Selected(flags, a)) continue;
    const double travel = target[a] - start[a];
    // A moving axis is tested against the limit it travels towards, so one that stands outside can
    // still come back.
    beyond = travel > 0 ? target[a] > limits[a][1] : target[a] < limits[a][0];
  }
  if (!beyond) return 0;
  if (!(flags & kShorten)) return 1;
  double e = 10.0;
  for (int a = 0; a < kLimitAxes; ++a) {
    if (!Selected(flags, a)) continue;
    const double travel = target[a] - start[a];
    if (travel == 0.0) continue;
    const double limit = travel > 0 ? limits[a][1] : limits[a][0];
    // Share of the move an axis can make before its limit; the smallest one rules. From 2 to 12
    // with limit 10 gives 0.8, and a second axis going 0 to 5 then ends at 4, so the direction is
    // kept.
    const double fraction = (limit - start[a]) / travel;
    if (fraction < e) e = fraction;
  }
  // An axis already beyond its limit is not moved further out, nor back against the request.
  if (e < 0.0) e = 0.0;
  for (int a = 0; a < kLimitAxes; ++a) {
    if (Selected(flags, a)) target[a] = start[a] + e * (target[a] - start[a]);
  }
  return 1;
}

// Answers 1 when a tested point lies outside the limits and 0 otherwise. The end is tested first,
// then the quadrant points passed on the way.
int ctl_arc_within_limits(const double start[], const double end[], const double centreOffset[],
                          double radius, bool clockwise, const double limits[][2], int flags) {
  for (int a = 0; a < kLimitAxes; ++a) {
    if (Selected(flags, a) && Outside(end, limits, a)) return 1;
  }
  int plane[2] = {0, 1};
  int found = 0;
  for (int a = 0; a < kLimitAxes && found < 2; ++a) {
    if (Selected(flags, a)) plane[found++] = a;
  }
  if (found < 2) {
    plane[0] = 0;
    plane[1] = 1;
  }
  const int u = plane[0];
  const int v = plane[1];
  const double cu = start[u] + centreOffset[u];
  const double cv = start[v] + centreOffset[v];
  const double r = (flags & kUseRadius) ? std::fabs(radius)
                                        : std::hypot(start[u] - cu, start[v] - cv);
  const double twoPi = 2.0 * M_PI;
  double a0 = std::atan2(start[v] - cv, start[u] - cu);
  double a1 = std::atan2(end[v] - cv, end[u] - cu);
  if (a0 < 0) a0 += twoPi;
  if (a1 < 0) a1 += twoPi;
  // Sweep in the direction of travel; start = end is a full circle.
  double sweep = clockwise ? a0 - a1 : a1 - a0;
  // Counter-clockwise from 90 to 0 degrees gives -90, so the sweep becomes 270.
  if (sweep <= 0) sweep += twoPi;
  // Between its ends an arc can turn back along an axis just at multiples of 90 degrees. From 45
  // to 135 counter-clockwise the sweep is 90: the point at 90 lies 45 along and is tested, the one
  // at 0 lies 315 along and is skipped.
  for (int q = 0; q < 4; ++q) {
    const double angle = q * M_PI / 2.0;
    double along = clockwise ? a0 - angle : angle - a0;
    while (along < 0) along += twoPi;
    while (along >= twoPi) along -= twoPi;
    if (along > sweep) continue;
    double point[kLimitAxes] = {start[0], start[1], start[2]};
    point[u] = cu + r * std::cos(angle);
    point[v] = cv + r * std::sin(angle);
    if (Outside(point, limits, u) || Outside(point, limits, v)) return 1;
  }
  return 0;
}

}  // namespace veld
