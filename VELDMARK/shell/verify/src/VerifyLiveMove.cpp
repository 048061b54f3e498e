#include "VELDMARK/shell/verify/VerifyLiveMove.h"

#include <algorithm>
#include <cmath>

#include "VELDMARK/shell/verify/VerifyRecord.h"

namespace veld {

namespace {

constexpr double kLivePi = 3.14159265358979323846;
// Shorter than this (in length units or radians), a move or an arc's sweep counts as none.
constexpr double kLiveNoLength = 1e-9;

struct Sweep {
  int first = 0;
  int second = 1;
  int other = 2;
  bool increasing = true;
  double from = 0;     // the start's angle
  double total = 0;    // the whole sweep, radians
  double centre[3] = {0, 0, 0};
};

// The sweep of the arc in the machine's coordinates.
Sweep SweepOf(const VerifyLiveMove& m) {
  Sweep s;
  VerifyPlaneAxes(m.plane, s.first, s.second);
  s.other = 3 - s.first - s.second;
  s.increasing = VerifyArcIncreasing(m.plane, m.ccw);
  // The centre lies as far from the start in the machine's coordinates as in the recording's.
  for (int a = 0; a < 3; ++a) s.centre[a] = m.startMachine[a] + (m.centre[a] - m.start[a]);
  s.from = VerifyAngle0To2Pi(
      std::atan2(m.startMachine[s.second] - s.centre[s.second], m.startMachine[s.first] - s.centre[s.first]));
  const double to = VerifyAngle0To2Pi(
      std::atan2(m.endMachine[s.second] - s.centre[s.second], m.endMachine[s.first] - s.centre[s.first]));
  double total = s.increasing ? to - s.from : s.from - to;
  if (total < 0) total += 2 * kLivePi;
  if (total <= kLiveNoLength) total = 2 * kLivePi;  // a whole circle
  s.total = total;
  return s;
}

}  // namespace

double VerifyAngle0To2Pi(double angle) {
  angle = std::fmod(angle, 2 * kLivePi);
  return angle < 0 ? angle + 2 * kLivePi : angle;
}

bool VerifyArcIncreasing(int plane, int ccw) { return plane == 1 ? ccw == 0 : ccw != 0; }

double VerifyLiveMove::FractionAt(const double machine[3]) const {
  if (!arc) {
    double along = 0;
    double length2 = 0;
    for (int a = 0; a < 3; ++a) {
      const double d = endMachine[a] - startMachine[a];
      along += (machine[a] - startMachine[a]) * d;
      length2 += d * d;
    }
    if (length2 <= kLiveNoLength * kLiveNoLength) return 1;
    return std::clamp(along / length2, 0.0, 1.0);
  }
  const Sweep s = SweepOf(*this);
  const double dx = machine[s.first] - s.centre[s.first];
  const double dy = machine[s.second] - s.centre[s.second];
  if (std::hypot(dx, dy) <= kLiveNoLength) return drawn;
  const double at = VerifyAngle0To2Pi(std::atan2(dy, dx));
  double travelled = s.increasing ? at - s.from : s.from - at;
  if (travelled < 0) travelled += 2 * kLivePi;
  if (travelled > s.total) {
    // Outside the sweep: just before its start or just past its end.
    return travelled - s.total < (2 * kLivePi - s.total) / 2 ? 1 : 0;
  }
  return travelled / s.total;
}

void VerifyLiveMove::PointAt(double fraction, double out[3]) const {
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (!arc || fraction >= 1) {
    for (int a = 0; a < 3; ++a) out[a] = start[a] + (end[a] - start[a]) * fraction;
    if (fraction >= 1) std::copy(end, end + 3, out);
    return;
  }
  const Sweep s = SweepOf(*this);
  const double radius = std::hypot(start[s.first] - centre[s.first], start[s.second] - centre[s.second]);
  const double angle = s.from + (s.increasing ? 1 : -1) * s.total * fraction;
  out[s.first] = centre[s.first] + radius * std::cos(angle);
  out[s.second] = centre[s.second] + radius * std::sin(angle);
  out[s.other] = start[s.other] + (end[s.other] - start[s.other]) * fraction;
}

}  // namespace veld
