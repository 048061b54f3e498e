#pragma once
// The five-point probing line: the four corners of the programmed rectangle inset by R, and its
// centre, each probed down towards the target's Z; the values go to the worksheet's current
// sample and to macro variables P to P+4.
namespace veld {

struct ProbeCycle {
  double start[4] = {};
  double target[4] = {};
  double extentX = 0, extentY = 0;  // absolute values
  int signX = 1, signY = 1;
  int variableBase = 0;  // P
  double inset = 0;      // R, inches
  int point = 0;         // 0-4
  double position[4] = {};  // where the last move ended
};

// The X and Y of probe point 0-4 of the cycle: (d, d), (X-d, d), (X-d, Y-d), (d, Y-d) and
// (X/2, Y/2) from the start, in the directions of the signs.
void ProbeCyclePoint(const ProbeCycle& cycle, int point, double* x, double* y);

// Fills start, target, extents and signs from the line's start and target positions.
void ProbeCycleSetLine(ProbeCycle* cycle, const double start[4], const double target[4]);

}  // namespace veld
