/*
 * Checks what can be measured on a motion block: its length, its duration, its direction of travel
 * at both ends, and the accessors for start, target and feed. Blocks come from the shared pool
 * through the constructors, and each test gives its blocks back. Results depend on the block type,
 * so each query is also tried on types that have no answer, which give zero, false or null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "PoolFixture.h"
#include "ToleranceGuard.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/Plane.h"

namespace veld {
namespace {

constexpr double kPiGeom = std::numbers::pi;

class BlockGeometry : public testing::PoolTest {
 protected:
  testing::ToleranceGuard tolerances_;
};

// The low bits of the mask select the axes that take part, bit 0 for X, bit 1 for Y and bit 2 for
// Z, so the default 0x7 takes all three. The fourth coordinate is zero.
NcAxisPos Pos(double x, double y, double z = 0, uint8_t mask = 0x7, uint32_t mode = 0) {
  return NcAxisPos{{x, y, z, 0}, mode, mask};
}

// Arc in the XY plane from start to target around an absolute centre.
NcBlock* Arc(int type, const double start[4], NcAxisPos target, NcAxisPos centre, double feed = 10) {
  return nc_block_new_arc(type, start, &target, &centre, kNcPlaneXY, 0, 0.01, feed, 0, 0);
}

// With mask 0x3 the Z travel of 12 is left out and the length is sqrt(9 + 16) = 5; with 0x7 it is
// sqrt(25 + 144) = 13. The mask is changed on the finished block, so the length has to be worked
// out on each call.
TEST_F(BlockGeometry, LineLengthUsesOnlyTheAxesOfTheMask) {
  const double start[4] = {0, 0, 0, 0};
  const NcAxisPos target = Pos(3, 4, 12, 0x3);
  NcBlock* feed = nc_block_new_feed_move(&target, 10.0, start, 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(nc_block_length(feed)), 5.0);

  feed->feedMove.target.mask = 0x7;
  EXPECT_DOUBLE_EQ(static_cast<double>(nc_block_length(feed)), 13.0);
  feed->feedMove.target.mask = 0xF0;  // no axis in the low bits
  EXPECT_EQ(nc_block_length(feed), 0.0L);

  NcBlock* dwell = nc_block_new_dwell(1.5);
  EXPECT_EQ(nc_block_length(dwell), 0.0L);
  NcBlock* skip = nc_block_new_skip_move(&target, start, 10, 0, 1, 0, 0, nullptr);
  EXPECT_EQ(nc_block_length(skip), 0.0L);  // only feed, rapid, arcs and reference returns
  nc_block_free(feed);
  nc_block_free(dwell);
  nc_block_free(skip);
}

// A dwell of 1.5 s is 1.5/60 = 0.025 minutes and has no length. The feed move covers 50 at its own
// feed of 10, giving 5 minutes; the rapid move covers the same 50 at the rate passed in, 200,
// giving 0.25. The length pointer may be null.
TEST_F(BlockGeometry, MinutesFromDwellFeedOrRapidRate) {
  double length = -1;
  NcBlock* dwell = nc_block_new_dwell(1.5);
  EXPECT_NEAR(static_cast<double>(nc_block_minutes(dwell, 100, &length)), 0.025, 1e-15);
  EXPECT_EQ(length, 0.0);

  const double start[4] = {0, 0, 0, 0};
  const NcAxisPos target = Pos(30, 40, 0, 0x3);
  NcBlock* feed = nc_block_new_feed_move(&target, 10.0, start, 0);
  EXPECT_NEAR(static_cast<double>(nc_block_minutes(feed, 200, &length)), 5.0, 1e-12);
  EXPECT_DOUBLE_EQ(length, 50.0);

  NcBlock* rapid = nc_block_new_rapid_move(&target, start);
  EXPECT_NEAR(static_cast<double>(nc_block_minutes(rapid, 200, nullptr)), 0.25, 1e-12);

  // A move within the tolerance takes no time; a zero feed gives no time instead of infinity.
  const NcAxisPos tiny = Pos(0.0000005, 0, 0, 0x1);
  NcBlock* small = nc_block_new_feed_move(&tiny, 10.0, start, 0);
  EXPECT_EQ(nc_block_minutes(small, 200, nullptr), 0.0L);
  feed->feedMove.feed = 0.0;
  EXPECT_EQ(nc_block_minutes(feed, 200, nullptr), 0.0L);
  for (NcBlock* b : {dwell, feed, rapid, small}) nc_block_free(b);
}

// The radius is 10. From (10, 0) to (0, 10) is a quarter turn counter-clockwise and three quarters
// clockwise. A relative centre is an offset from the start: 10 - 10 = 0 gives the same centre as
// the absolute one.
TEST_F(BlockGeometry, ArcLengthFollowsTheDirection) {
  const double start[4] = {10, 0, 0, 0};
  const NcAxisPos quarter = Pos(0, 10, 5);  // the Z travel makes it a helix; it adds nothing
  const NcAxisPos centre = Pos(0, 0, 0, 0x3, kNcPosMachine);
  struct Case {
    int type;
    NcAxisPos target;
    NcAxisPos centre;
    double length;
  };
  const NcAxisPos relCentre = Pos(-10, 0, 0, 0x3, kNcPosRelative);
  const Case cases[] = {
      {kNcArcCcw, quarter, centre, 10 * kPiGeom / 2},
      {kNcArcCw, quarter, centre, 10 * 3 * kPiGeom / 2},
      {kNcArcCcw, quarter, relCentre, 10 * kPiGeom / 2},
      // Start and end coincide: a full circle in either direction.
      {kNcArcCw, Pos(10, 0), centre, 20 * kPiGeom},
      {kNcArcCcw, Pos(10, 0), centre, 20 * kPiGeom},
  };
  for (const Case& c : cases) {
    NcBlock* arc = Arc(c.type, start, c.target, c.centre);
    EXPECT_NEAR(static_cast<double>(nc_block_length(arc)), c.length, 1e-9) << c.type;
    nc_block_free(arc);
  }
}

// In this plane Z is the first axis and X the second, so going from Z = 10 to X = 10
// counter-clockwise is a quarter turn. Taken with X first it would be three quarters.
TEST_F(BlockGeometry, ArcInTheZxPlaneMeasuresZAndX) {
  const double start[4] = {0, 7, 10, 0};  // Z = 10, X = 0
  NcAxisPos target = Pos(10, 7, 0);       // Z = 0, X = 10
  NcAxisPos centre = Pos(0, 7, 0, 0x5);
  NcBlock* arc = nc_block_new_arc(kNcArcCcw, start, &target, &centre, kNcPlaneZX, 0, 0, 1, 0, 0);
  EXPECT_NEAR(static_cast<double>(nc_block_length(arc)), 10 * kPiGeom / 2, 1e-9);
  nc_block_free(arc);
}

// The vectors are not normalised: on an arc the length equals the radius, on a line it is target
// minus start, here 4 - 10 = -6 in X. The last two arguments name the axes to be filled in.
TEST_F(BlockGeometry, DirectionOfTravelAtStartAndEnd) {
  const double start[4] = {10, 0, 0, 0};
  NcBlock* ccw = Arc(kNcArcCcw, start, Pos(0, 10), Pos(0, 0));
  NcBlock* cw = Arc(kNcArcCw, start, Pos(0, 10), Pos(0, 0));
  double out[4] = {0, 0, 0, 0};
  ASSERT_TRUE(nc_block_dir_at_start(ccw, out, 0, 1));
  EXPECT_DOUBLE_EQ(out[0], 0);
  EXPECT_DOUBLE_EQ(out[1], 10);  // counter-clockwise from (10, 0): up
  ASSERT_TRUE(nc_block_dir_at_end(ccw, out, 0, 1));
  EXPECT_DOUBLE_EQ(out[0], -10);
  EXPECT_DOUBLE_EQ(out[1], 0);
  ASSERT_TRUE(nc_block_dir_at_start(cw, out, 0, 1));
  EXPECT_DOUBLE_EQ(out[1], -10);
  ASSERT_TRUE(nc_block_dir_at_end(cw, out, 0, 1));
  EXPECT_DOUBLE_EQ(out[0], 10);

  const NcAxisPos target = Pos(4, 3, 9);
  NcBlock* line = nc_block_new_rapid_move(&target, start);
  ASSERT_TRUE(nc_block_dir_at_start(line, out, 0, 2));
  EXPECT_DOUBLE_EQ(out[0], -6);
  EXPECT_DOUBLE_EQ(out[2], 9);
  NcBlock* dwell = nc_block_new_dwell(1);
  EXPECT_FALSE(nc_block_dir_at_end(dwell, out, 0, 1));
  for (NcBlock* b : {ccw, cw, line, dwell}) nc_block_free(b);
}

TEST_F(BlockGeometry, AccessorsAnswerOnlyForTheTypesThatCarryTheField) {
  const NcAxisPos target = Pos(1, 2, 3);
  const double start[4] = {4, 5, 6, 7};
  NcBlock* ref = nc_block_new_ref_return(0, &target, start, 0x7, 1.0, 0, 0);
  EXPECT_EQ(nc_block_get_target(ref), &ref->refReturn.intermediate);
  EXPECT_EQ(nc_block_get_start(ref), ref->refReturn.start);
  // -1 stands in the output so that a refused query can be seen to leave it alone.
  double feed = -1;
  EXPECT_FALSE(nc_block_get_feed(ref, &feed));
  EXPECT_EQ(feed, -1);

  // A corner block carries a feed but no target, the reverse of the reference return above.
  NcBlock* corner = nc_block_new_corner(&target, 0.01, 33.0, 0);
  EXPECT_TRUE(nc_block_get_feed(corner, &feed));
  EXPECT_EQ(feed, 33.0);
  EXPECT_EQ(nc_block_get_target(corner), nullptr);

  NcBlock* digitise = nc_block_new_arc_point(&target, start, 7.0, 1);
  EXPECT_TRUE(nc_block_get_feed(digitise, &feed));
  EXPECT_EQ(feed, 7.0);
  EXPECT_EQ(nc_block_get_start(digitise)[3], 7.0);

  NcBlock* feedMove = nc_block_new_feed_move(&target, 9.0, start, 0);
  EXPECT_EQ(nc_block_get_start(feedMove), feedMove->feedMove.start);
  EXPECT_EQ(nc_block_get_target(static_cast<const NcBlock*>(nullptr)), nullptr);
  for (NcBlock* b : {ref, corner, digitise, feedMove}) nc_block_free(b);
}

}  // namespace
}  // namespace veld
