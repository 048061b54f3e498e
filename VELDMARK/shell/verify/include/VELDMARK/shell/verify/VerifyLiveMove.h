#pragma once
// The move the machine is making during a live run, drawn only as far as the machine has come:
// how far along a line or an arc a position of the machine lies, and the point of the drawing
// that far along.
#include <cstdint>

namespace veld {

// Angles of an arc, in radians, in [0, 2 pi).
double VerifyAngle0To2Pi(double angle);
// Whether an arc of the plane (0 XY, 1 ZX, 2 YZ) with this direction runs toward growing angles,
// measured from the plane's first axis toward its second.
bool VerifyArcIncreasing(int plane, int ccw);

struct VerifyLiveMove {
  bool arc = false;
  int kind = 0;  // kVerifyFeed or kVerifyRapid for a line
  uint8_t mask = 0;
  int plane = 0;
  int ccw = 0;
  // The machine's coordinates of the move's start and end (X, Y, Z).
  double startMachine[3] = {0, 0, 0};
  double endMachine[3] = {0, 0, 0};
  // The same in the recording's coordinates, and an arc's centre there.
  double start[3] = {0, 0, 0};
  double end[3] = {0, 0, 0};
  double centre[3] = {0, 0, 0};
  // The part already recorded, 0 to 1.
  double drawn = 0;

  // How far along the move the machine at `machine` (X, Y, Z) is, 0 to 1: a line by the
  // position's projection onto it, an arc by its angle about the centre (a position outside the
  // sweep counts as the nearer end).
  double FractionAt(const double machine[3]) const;
  // The recording's point `fraction` along the move.
  void PointAt(double fraction, double out[3]) const;
};

}  // namespace veld
