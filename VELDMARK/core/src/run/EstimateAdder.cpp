// The estimate's totals: the segments of a segmented arc.
#include "EstimateAdder.h"

#include <cmath>
#include <cstdint>

#include "VELDMARK/core/NcArcSteps.h"

namespace veld::run_detail {

namespace {

// A move shorter than this along an axis leaves that axis out when the move is interpreted.
constexpr double kPruneTolerance = 1e-6;

// Adds the segments still to come of an arc, one at a time: each moves the masked axes (the
// prunable ones, the core's, leave out a move shorter than the prune tolerance), a move left
// without an axis or no longer than the tolerance counts none, and the sums go in order.
struct SegmentWalk {
  const NcArcData& a;
  NcArcSteps& steps;
  double tolerance;
  long double rate;
  bool prunable[4];
  double end[4];
  double minutes;
  double distance;

  void Add(const double from[4]) {
    long double sum = 0.0L;
    bool moves = false;
    for (int k = 0; k < steps.maskedCount; ++k) {
      const int i = steps.masked[k];
      if (prunable[k] && std::fabs(end[i] - from[i]) < kPruneTolerance) continue;
      const long double d = static_cast<long double>(end[i]) - from[i];
      sum += d * d;
      moves = true;
    }
    if (!moves) return;
    const long double length = std::sqrt(sum);
    if (std::fabs(length) <= tolerance) return;
    const double time = static_cast<double>(length / rate);
    if (time > 0) {
      minutes += time + kBlockOverheadMinutes;
      distance += static_cast<double>(length);
    }
  }
  // The next count segments, one at a time.
  void Walk(int32_t count) {
    for (int32_t n = 0; n < count && steps.remaining > 0; ++n) {
      double from[4];
      nc_arc_steps_advance(a, steps, end, from);
      Add(from);
    }
  }
};

// Segments shorter than this in the plane are walked one at a time: a segment's move along a
// plane axis falls below the prune tolerance near where the arc crosses that axis, which changes
// the segment's length by up to the tolerance's square over the length, negligible only for
// segments this long or longer.
constexpr double kShortestSummedChord = 1e-3;
// A per-segment move of an axis outside the plane this near the prune tolerance is walked: its
// segments may or may not leave the axis out, depending on the rounding of each.
constexpr double kPruneMargin = 1e-9;

}  // namespace

void AddArcSegments(const NcArcData& arc, int axes, double tolerance, EstimateSums& sums) {
  NcArcData a = arc;
  NcArcSteps steps;
  nc_arc_steps_begin(a, steps);
  const double rate = a.feed;
  // Without a usable rate no segment adds anything.
  if (!(rate > 0.0 && std::isfinite(rate))) return;
  SegmentWalk walk{a, steps, tolerance, rate, {}, {}, sums.minutes, sums.distance};
  // Every segment moves the axes of the same mask (listed by the steps, in order); the prune
  // tolerance applies to the core's axes.
  for (int k = 0; k < steps.maskedCount; ++k) walk.prunable[k] = steps.masked[k] < axes;
  for (int i = 0; i < 4; ++i) walk.end[i] = a.target.coords[i];
  // The segments between the first and the last are equal chords of the circle, each with the
  // same rise along the axes outside the plane: their sum has a closed form. The first (whose
  // rise may be a part of a step) and the last (which ends on the target, a part of a step in the
  // plane) are added as they come.
  const int32_t total = steps.remaining;
  // The chord of one step: the radius vector turned by the step, less the radius vector.
  const double x0 = steps.vec[0], y0 = steps.vec[1];
  const double du = x0 * steps.cosStep - y0 * steps.sinStep - x0;
  const double dv = x0 * steps.sinStep + y0 * steps.cosStep - y0;
  const long double chord = std::sqrt(du * du + dv * dv);
  bool summed = total > 2 && chord >= kShortestSummedChord;
  long double square = chord * chord;
  for (int k = 0; summed && k < steps.linearCount; ++k) {
    const int i = steps.linear[k];
    const double rise = std::fabs(a.centre.coords[i]);
    const bool pruned = i < axes && rise < kPruneTolerance;
    if (i < axes && std::fabs(rise - kPruneTolerance) <= kPruneMargin) summed = false;
    if (!pruned) square += static_cast<long double>(rise) * rise;
  }
  if (!summed) {
    walk.Walk(total);
  } else {
    walk.Walk(1);
    const long double length = std::sqrt(square);
    const int32_t middle = total - 2;
    if (length > tolerance) {
      const double time = static_cast<double>(length / walk.rate);
      if (time > 0) {
        walk.minutes += middle * (time + kBlockOverheadMinutes);
        walk.distance += middle * static_cast<double>(length);
      }
    }
    // The steps move on to the start of the last segment: the first segment's end turned by the
    // middle segments' angle, the axes outside the plane one step short of the target.
    const double turn = a.stepAngle * middle;
    const double c = std::cos(turn), s = std::sin(turn);
    const double x = steps.vec[0], y = steps.vec[1];
    steps.vec[0] = x * c - y * s;
    steps.vec[1] = x * s + y * c;
    steps.current[steps.u] = a.centre.coords[steps.u] + steps.vec[0];
    steps.current[steps.v] = a.centre.coords[steps.v] + steps.vec[1];
    for (int k = 0; k < steps.linearCount; ++k) {
      const int i = steps.linear[k];
      steps.current[i] = a.target.coords[i] - a.centre.coords[i];
    }
    steps.remaining = 1;
    walk.Walk(1);
  }
  sums.minutes = walk.minutes;
  sums.distance = walk.distance;
}

}  // namespace veld::run_detail
