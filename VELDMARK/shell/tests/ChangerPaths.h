#pragma once
// Where the head went through tool changes, from the machine's positions read while a program ran:
// a change lifts the head to the changer's height before anything else moves, it is below that
// height only at the rack (its stations' own moves), and a run from a line goes on after its
// change as the verify from that line draws.
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace veld_acceptance {

using MachinePoint = std::array<double, 3>;  // X, Y, Z in machine coordinates

// A position read during a run, with the line (0-based) the machine had reached when it was read
// (read before the position).
struct PathSample {
  MachinePoint at{};
  int line = -1;
};

// The changer's heights in machine coordinates. Without stations (a change by hand) the head only
// goes up to the changer's height.
struct ChangerHeights {
  double zRef = 0;
  std::optional<double> stationZ;
  double stationY = 0;
  double tolerance = 1e-6;  // positions this close are the same

  // Over the rack: at its stations' Y (a change by hand has none).
  bool AtTheRack(const MachinePoint& p) const { return stationZ && std::fabs(p[1] - stationY) <= tolerance; }
};

// A change: its line (0-based), where the head stands when it begins, and where the move that
// brings it there begins (the same place when the change begins where the run starts; machine
// coordinates). The change of a run from a line after a change is made before that line's own
// moves, which its line's readings then go on with.
struct ChangeStart {
  int line = 0;
  MachinePoint at{};
  MachinePoint from{};
  bool beforeItsLine = false;
};

inline std::string PointText(const MachinePoint& p) {
  std::ostringstream text;
  text << "(" << p[0] << " " << p[1] << " " << p[2] << ")";
  return text.str();
}

// The readings, for a failure's message: every tenth and each one where the line changes.
inline std::string PathText(const std::vector<PathSample>& path) {
  std::ostringstream text;
  text << path.size() << " readings:";
  for (size_t n = 0; n < path.size(); ++n)
    if (n % 10 == 0 || n + 1 == path.size() || (n > 0 && path[n].line != path[n - 1].line))
      text << " " << path[n].line << ":" << PointText(path[n].at);
  return text.str();
}

inline bool SamePlace(const MachinePoint& a, const MachinePoint& b, double tolerance) {
  for (size_t i = 0; i < 3; ++i)
    if (std::fabs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// How far p lies from the segment a-b.
inline double DistanceToSegment(const MachinePoint& p, const MachinePoint& a, const MachinePoint& b) {
  double ab2 = 0, t = 0;
  for (size_t i = 0; i < 3; ++i) {
    ab2 += (b[i] - a[i]) * (b[i] - a[i]);
    t += (p[i] - a[i]) * (b[i] - a[i]);
  }
  t = ab2 > 0 ? std::fmax(0.0, std::fmin(1.0, t / ab2)) : 0.0;
  double d2 = 0;
  for (size_t i = 0; i < 3; ++i) {
    const double q = a[i] + t * (b[i] - a[i]);
    d2 += (p[i] - q) * (p[i] - q);
  }
  return std::sqrt(d2);
}

// What the readings show wrong in the changes' ways (none: empty). A change first lifts the head
// from where it stands, X and Y still, up to the changer's height; from then until its line ends
// the head is up there or over the rack (at its stations' Y), also on its way back to the work (a
// change made before its line's own moves ends at its last reading up there or at the rack).
// Before the head is seen where the change begins, its line's readings may still be of the move
// that brings it there (the card tells the change's line before the position it reads has caught
// up): those lie on that move's way, each no farther along it than the one before. Each reading is
// judged by where it is, so that readings far apart (a loaded computer looks seldom) judge only
// where the head was, not how it got there; and the head must be seen up (or at the rack) in every
// change. The last reading of a change's line may already be of the move after it (the line is
// read before the position).
inline std::vector<std::string> ChangeFaults(const std::vector<PathSample>& path, const ChangerHeights& h,
                                             const std::vector<ChangeStart>& changes) {
  std::vector<std::string> faults;
  const double tol = h.tolerance;
  size_t from = 0;
  for (const ChangeStart& change : changes) {
    const std::string name = "the change of line " + std::to_string(change.line + 1);
    // It begins where the machine stands at its start, or, when no reading fell there, with the
    // first reading of its line; it lasts while the machine has not reached the next line.
    size_t i = from;
    while (i < path.size() && !(path[i].line >= change.line - 1 && SamePlace(path[i].at, change.at, tol)) &&
           path[i].line < change.line)
      ++i;
    if (i == path.size()) {
      faults.push_back(name + ": the machine never reached it");
      continue;
    }
    size_t end = i;
    while (end < path.size() && path[end].line <= change.line) ++end;
    if (change.beforeItsLine) {
      // The change ends with the head up (or at the rack, when the readings missed it up there).
      size_t last = end;
      for (size_t n = i; n < end; ++n)
        if (path[n].at[2] >= h.zRef - tol || h.AtTheRack(path[n].at)) last = n;
      if (last != end) end = last + 1;
    }
    bool reached = false;     // seen where the change begins, at the rack, or below off the move in
    bool up = false;          // seen up at the changer's height, or at the rack, once reached
    double along = INFINITY;  // how far the last reading of the move in stood from the change's start
    for (size_t n = i; n < end; ++n) {
      const MachinePoint& p = path[n].at;
      const double away = std::hypot(p[0] - change.at[0], p[1] - change.at[1]);
      const bool rack = h.AtTheRack(p);
      if (!reached && away > tol && !rack) {
        // Up: the move in, or where the head was before it (the position read lags behind the line).
        if (p[2] >= h.zRef - tol) continue;
        if (DistanceToSegment(p, change.from, change.at) <= tol && away <= along + tol) {
          along = away;
          continue;
        }
      }
      reached = true;
      if (p[2] >= h.zRef - tol || rack) {
        up = true;
        continue;
      }
      std::string fault;
      if (up) {
        fault = name + ": the head was at " + PointText(p) + ", below the changer's height away from the rack";
      } else if (away > tol) {
        fault = name + ": X or Y stood at " + PointText(p) + " before the head was up at Z " + std::to_string(h.zRef) +
                " from its start " + PointText(change.at);
      } else if (p[2] < change.at[2] - tol) {
        fault = name + ": Z went down to " + PointText(p) + " from its start " + PointText(change.at);
      } else {
        continue;  // lifting
      }
      if (n + 1 == end && end < path.size()) continue;  // of the move after the change, maybe
      faults.push_back(fault);
      break;
    }
    if (!up) faults.push_back(name + ": the head never came up to Z " + std::to_string(h.zRef));
    from = end;
  }
  return faults;
}

// What the readings of a run show wrong against a way the head should take after its last change
// (none: empty). The change ends with the head up at the changer's height (the run's highest
// readings, its last one there ends the change); every reading after it lies on the way (a line
// through the points), in order. A run whose head never came up, or that left no reading after
// its change, shows that.
inline std::vector<std::string> FaultsAlongWay(const std::vector<PathSample>& path, const ChangerHeights& h,
                                               const std::vector<MachinePoint>& way) {
  if (path.empty()) return {"the run was never seen"};
  double highest = path.front().at[2];
  for (const PathSample& sample : path) highest = std::fmax(highest, sample.at[2]);
  if (highest < h.zRef - h.tolerance)
    return {"the head never came up to the changer's height: its highest reading was Z " + std::to_string(highest)};
  size_t top = 0;
  for (size_t n = 0; n < path.size(); ++n)
    if (path[n].at[2] >= highest - h.tolerance) top = n;
  if (top + 1 == path.size()) return {"no reading after the change, the last at " + PointText(path.back().at)};
  std::vector<std::string> faults;
  size_t segment = 0;
  for (size_t n = top + 1; n < path.size() && faults.size() < 5; ++n) {
    const MachinePoint& p = path[n].at;
    size_t s = segment;
    while (s + 1 < way.size() && DistanceToSegment(p, way[s], way[s + 1]) > h.tolerance) ++s;
    if (s + 1 >= way.size()) {
      faults.push_back("the run was at " + PointText(p) + ", off its way after " + PointText(way[segment]));
      continue;
    }
    segment = s;
  }
  return faults;
}

// What the readings of a run from a line show wrong against the verify from that line (none:
// empty): after its change the run comes straight down over where the start line starts,
// lineStart, to that point, and goes on from there as the verify draws on from it.
inline std::vector<std::string> FaultsAgainstVerify(const std::vector<PathSample>& path, const ChangerHeights& h,
                                                    const MachinePoint& lineStart,
                                                    const std::vector<MachinePoint>& drawn) {
  size_t from = 0;
  while (from < drawn.size() && !SamePlace(drawn[from], lineStart, h.tolerance)) ++from;
  if (from == drawn.size()) return {"the verify never drew the start line's start " + PointText(lineStart)};
  std::vector<MachinePoint> way{MachinePoint{lineStart[0], lineStart[1], h.zRef}};
  way.insert(way.end(), drawn.begin() + static_cast<std::ptrdiff_t>(from), drawn.end());
  return FaultsAlongWay(path, h, way);
}

}  // namespace veld_acceptance

using veld_acceptance::ChangeFaults;
using veld_acceptance::ChangerHeights;
using veld_acceptance::ChangeStart;
using veld_acceptance::FaultsAgainstVerify;
using veld_acceptance::FaultsAlongWay;
using veld_acceptance::MachinePoint;
using veld_acceptance::PathSample;
using veld_acceptance::PathText;
using veld_acceptance::PointText;
using veld_acceptance::SamePlace;
