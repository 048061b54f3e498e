#pragma once
// The run-time estimate's totals: every move's time and length, and a segmented arc's segments
// worked out without a block of each (the arc's middle segments, equal chords, summed at once),
// added in the order they come on the run thread.

#include "VELDMARK/core/NcBlock.h"

namespace veld::run_detail {

// The time a block takes beyond its motion, in minutes (5.66 ms).
inline constexpr double kBlockOverheadMinutes = 0.00009433333333333334;

struct EstimateSums {
  double minutes = 0;
  double distance = 0;
};

// Adds the segments a segmented arc is cut into, each as the run interprets it (the core's axes
// moving less than the prune tolerance left out, a move left without an axis dropped) and as the
// estimate adds a move up, in order, without making a block of any of them.
void AddArcSegments(const NcArcData& arc, int axes, double tolerance, EstimateSums& sums);

class EstimateAdder {
 public:
  // Starts from zero.
  void Begin() { sums_ = EstimateSums{}; }
  // A move of the given time (above 0) and length.
  void AddMove(double minutes, double length) {
    sums_.minutes += minutes + kBlockOverheadMinutes;
    sums_.distance += length;
  }
  // A segmented arc, on a machine of `axes` axes, moves shorter than `tolerance` counting none.
  void AddArc(const NcArcData& arc, int axes, double tolerance) { AddArcSegments(arc, axes, tolerance, sums_); }
  // The totals.
  EstimateSums End() const { return sums_; }

 private:
  EstimateSums sums_;
};

}  // namespace veld::run_detail
