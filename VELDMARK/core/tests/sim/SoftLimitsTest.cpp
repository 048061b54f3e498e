#include <gtest/gtest.h>

#include "VELDMARK/core/SimControl.h"

namespace veld {
namespace {

const double kBox[3][2] = {{0, 10}, {-5, 5}, {-3, 0}};

TEST(SoftLimits, ClipFindsTheFirstAxisBeyondItsLimitAndShortensAlongTheMove) {
  struct Case {
    double start[3];
    double target[3];
    int flags;
    int result;
    double clipped[3];
  } cases[] = {
      {{1, 0, -1}, {5, 4, -2}, 0x17, 0, {5, 4, -2}},     // inside: untouched
      {{1, 0, -1}, {12, 0, -1}, 0x07, 1, {12, 0, -1}},    // beyond, only reported
      {{0, 0, -1}, {20, 2, -1}, 0x17, 1, {10, 1, -1}},    // X limits: half the move
      {{0, 0, -1}, {5, -10, -1}, 0x17, 1, {2.5, -5, -1}},  // negative travel: negative limit
      {{0, 0, -1}, {20, 0, -1}, 0x16, 0, {20, 0, -1}},    // X not selected
      {{0, 0, 1}, {0, 0, 2}, 0x14, 1, {0, 0, 1}},         // beyond already: no further out
  };
  for (const Case& c : cases) {
    double target[3] = {c.target[0], c.target[1], c.target[2]};
    EXPECT_EQ(ctl_clip_to_soft_limits(c.start, target, kBox, c.flags), c.result);
    for (int a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(target[a], c.clipped[a]) << a;
  }
}

TEST(SoftLimits, ArcTestsTheEndPointAndTheExtremesItPasses) {
  const double start[3] = {5, -4, -1};
  const double centre[3] = {0, 4, 0};  // centre (5, 0), radius 4
  // Counter-clockwise from 270 to 90 degrees passes 0 degrees: (9, 0) is inside.
  const double top[3] = {5, 4, -1};
  EXPECT_EQ(ctl_arc_within_limits(start, top, centre, 0, false, kBox, 0x3), 0);
  // Clockwise the same way passes 180 degrees: (1, 0) is inside too.
  EXPECT_EQ(ctl_arc_within_limits(start, top, centre, 0, true, kBox, 0x3), 0);
  // With radius 6 the extreme at 0 degrees (11, 0) leaves the box.
  EXPECT_EQ(ctl_arc_within_limits(start, top, centre, 6, false, kBox, 0x23), 1);
  // An end point outside the box.
  const double outside[3] = {5, 6, -1};
  EXPECT_EQ(ctl_arc_within_limits(start, outside, centre, 0, false, kBox, 0x3), 1);
  // A quarter arc that passes no extreme beyond the box: from 270 to 0 counter-clockwise.
  const double right[3] = {9, 0, -1};
  EXPECT_EQ(ctl_arc_within_limits(start, right, centre, 6, false, kBox, 0x23), 1);
  EXPECT_EQ(ctl_arc_within_limits(start, right, centre, 0, false, kBox, 0x3), 0);
}

}  // namespace
}  // namespace veld
