// How far along a live move the machine stands, and the drawing's point that far along.
#include <gtest/gtest.h>

#include <cmath>

#include "VELDMARK/shell/verify/VerifyLiveMove.h"
#include "VELDMARK/shell/verify/VerifyRecord.h"

namespace veld {
namespace {

// A move with the same start and end in the machine's and the recording's coordinates, but
// for an offset of the recording's.
VerifyLiveMove Move(bool arc, int plane, int ccw, const double start[3], const double end[3],
                    const double centre[3]) {
  VerifyLiveMove m;
  m.arc = arc;
  m.kind = kVerifyFeed;
  m.mask = 7;
  m.plane = plane;
  m.ccw = ccw;
  // Every axis gets the same offset of 10, so a fraction worked out from the wrong pair of ends
  // shows at once. In the first line case the machine stands at 11 between 10 and 14, which is
  // 0.25; measured against 0 and 4 it would be past the end.
  for (int a = 0; a < 3; ++a) {
    m.startMachine[a] = start[a] + 10;
    m.endMachine[a] = end[a] + 10;
    m.start[a] = start[a];
    m.end[a] = end[a];
    m.centre[a] = centre[a];
  }
  return m;
}

TEST(VerifyLiveMove, TheMachinesPlaceGivesTheFractionAndThePointDrawn) {
  struct Case {
    const char* text;
    bool arc;
    int plane, ccw;
    // The centre is absolute, and the line cases leave it at zeros.
    double start[3], end[3], centre[3];
    double machine[3];  // in the recording's coordinates; the machine's are 10 more
    double fraction;
    double point[3];
  };
  // Sine and cosine of 45 degrees. The clockwise half circle turns 180 degrees, so a quarter of it
  // ends at (h, -h), while Z has gone a quarter of the way to -2, which is -0.5.
  const double h = std::sqrt(0.5);
  const Case cases[] = {
      {"a line, a quarter of the way", false, 0, 0, {0, 0, 0}, {4, 0, 0}, {}, {1, 0, 0}, 0.25, {1, 0, 0}},
      {"a line, off to its side", false, 0, 0, {0, 0, 0}, {4, 0, 0}, {}, {2, 3, 0}, 0.5, {2, 0, 0}},
      {"a line, not yet started", false, 0, 0, {0, 0, 0}, {0, 0, -1}, {}, {0, 0, 0.2}, 0, {0, 0, 0}},
      {"a line, past its end", false, 0, 0, {0, 0, 0}, {1, 1, 0}, {}, {2, 2, 0}, 1, {1, 1, 0}},
      {"a line of no length", false, 0, 0, {1, 1, 1}, {1, 1, 1}, {}, {1, 1, 1}, 1, {1, 1, 1}},
      {"XY counter-clockwise, half way", true, 0, 1, {1, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.5, {0, 1, 0}},
      {"XY clockwise, half way", true, 0, 0, {1, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {0, -1, 0}, 0.5, {0, -1, 0}},
      {"XY clockwise, a quarter, helical", true, 0, 0, {1, 0, 0}, {-1, 0, -2}, {0, 0, 0}, {h, -h, -0.5}, 0.25, {h, -h, -0.5}},
      {"XY whole circle, three quarters", true, 0, 1, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, -1, 0}, 0.75, {0, -1, 0}},
      {"XY just before its start", true, 0, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, -0.01, 0}, 0, {1, 0, 0}},
      {"XY just past its end", true, 0, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {-0.01, 1, 0}, 1, {0, 1, 0}},
      // ZX: counter-clockwise runs from X toward -Z.
      {"ZX counter-clockwise, half way", true, 1, 1, {1, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {0, 0, -1}, 0.5, {0, 0, -1}},
      {"YZ counter-clockwise, half way", true, 2, 1, {0, 1, 0}, {0, -1, 0}, {0, 0, 0}, {0, 0, 1}, 0.5, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    const VerifyLiveMove m = Move(c.arc, c.plane, c.ccw, c.start, c.end, c.centre);
    const double machine[3] = {c.machine[0] + 10, c.machine[1] + 10, c.machine[2] + 10};
    const double fraction = m.FractionAt(machine);
    EXPECT_NEAR(fraction, c.fraction, 1e-9) << c.text;
    double point[3];
    // The point is taken at the fraction just computed, not at the table's, so the two calls are
    // checked as the pair they form: a machine at (2, 3, 0) beside the line gives 0.5, and 0.5
    // gives (2, 0, 0) on it. Places before the start or past the end must come out as exactly that
    // end.
    m.PointAt(fraction, point);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(point[a], c.point[a], 1e-9) << c.text << " axis " << a;
  }
}

}  // namespace
}  // namespace veld
