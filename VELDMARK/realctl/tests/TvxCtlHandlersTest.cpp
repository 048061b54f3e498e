// Motion records of the real controller's block handlers and the contouring decision.

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>

#include "TvxCtlFixture.h"
#include "VELDMARK/controller/CommandQueue.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/realctl/TvxCtlHandlers.h"

namespace veld::testing {
namespace {

class TvxCtlHandlersTest : public TvxCtlTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Install(), 1);
    core_.statusWord.fetch_or(kStRunning);
    core_.feeds.rapidFeed = 200;
  }
  // A line from `from` to `to` (type 3 feed or 4 rapid) on the axes of `mask`.
  NcBlock Line(int type, std::array<double, 4> from, std::array<double, 4> to, int mask, double feed = 100) {
    NcBlock b;
    std::memset(&b, 0, sizeof b);
    b.type = type;
    NcAxisPos& target = type == kNcFeedMove ? b.feedMove.target : b.rapidMove.target;
    double* start = type == kNcFeedMove ? b.feedMove.start : b.rapidMove.start;
    for (int i = 0; i < 4; ++i) {
      target.coords[i] = to[i];
      start[i] = from[i];
    }
    target.mask = static_cast<std::uint8_t>(mask);
    if (type == kNcFeedMove) b.feedMove.feed = feed;
    return b;
  }
  // Runs phase 4 of the motion handler on the block; the record it filled.
  MoveProfileRecord Prepare(NcBlock& block, std::uint32_t* nodeFlags = nullptr) {
    MoveProfileRecord record;
    CtlMotionNode node;
    std::memset(&node, 0, sizeof node);
    node.block = &block;
    node.driverData = &record;
    EXPECT_EQ(tvx_ctl_motion_handler(&core_, &node, 4), 1);
    if (nodeFlags) *nodeFlags = node.flags;
    return record;
  }
  TvxCtlContext& Context() { return *tvx_ctl_context(&core_); }
};

TEST_F(TvxCtlHandlersTest, MoveIdentifiersWrapAfter32000) {
  NcBlock block = Line(kNcFeedMove, {0, 0, 0, 0}, {1, 0, 0, 0}, 1);
  std::uint32_t flags = 0;
  MoveProfileRecord last;
  for (int i = 1; i <= 32001; ++i) {
    last = Prepare(block, &flags);
    if (i == 32000) {
      EXPECT_EQ(last.id, 32000);
      EXPECT_EQ(flags & 0x4u, 0u);
    }
  }
  EXPECT_EQ(last.id, 1);  // the record that crossed
  EXPECT_NE(flags & 0x4u, 0u);
  EXPECT_EQ(Context().nextMoveId, 2);
}

TEST_F(TvxCtlHandlersTest, ShortFeedMovesAreSlowedToTheMinimumExecutionTime) {
  NcBlock shortMove = Line(kNcFeedMove, {0, 0, 0, 0}, {0.001, 0, 0, 0}, 1, 100);
  const MoveProfileRecord rec = Prepare(shortMove);
  EXPECT_EQ(rec.type, kMoveFeedLine);
  EXPECT_NEAR(rec.feed, 10.0, 1e-4);  // 0.001 / 0.0000667 x 2/3
  EXPECT_EQ(rec.line.axisMask, 1);
  EXPECT_FLOAT_EQ(rec.line.end[0], 0.001f);

  NcBlock longMove = Line(kNcFeedMove, {0, 0, 0, 0}, {5, 0, 0, 0}, 1, 100);
  EXPECT_FLOAT_EQ(Prepare(longMove).feed, 100.0f);
  NcBlock rapid = Line(kNcRapidMove, {0, 0, 0, 0}, {5, 0, 0, 0}, 1);
  const MoveProfileRecord r = Prepare(rapid);
  EXPECT_EQ(r.type, kMoveRapidLine);
  EXPECT_FLOAT_EQ(r.feed, 200.0f);
}

TEST_F(TvxCtlHandlersTest, ContouringDecision) {
  struct Step {
    const char* name;
    NcBlock block;
    int segmentClass;
  };
  Step steps[] = {
      {"first move: nothing to blend with", Line(kNcFeedMove, {0, 0, 0, 0}, {1, 0, 0, 0}, 1), 4},
      {"collinear on X", Line(kNcFeedMove, {1, 0, 0, 0}, {2, 0, 0, 0}, 1), 3},
      {"90 degree corner", Line(kNcFeedMove, {2, 0, 0, 0}, {2, 1, 0, 0}, 2), 4},
      {"rapid", Line(kNcRapidMove, {2, 1, 0, 0}, {2, 2, 0, 0}, 2), 4},
      {"feed after a rapid", Line(kNcFeedMove, {2, 2, 0, 0}, {2, 3, 0, 0}, 2), 4},
      {"collinear again", Line(kNcFeedMove, {2, 3, 0, 0}, {2, 4, 0, 0}, 2), 3},
      {"X, Y, Z and A together", Line(kNcFeedMove, {2, 4, 0, 0}, {3, 5, 1, 1}, 15), 4},
      {"X, Y, Z and A again, same direction", Line(kNcFeedMove, {3, 5, 1, 1}, {4, 6, 2, 2}, 15), 4},
  };
  for (Step& s : steps) {
    EXPECT_EQ(Prepare(s.block).SegmentClass(), s.segmentClass) << s.name;
  }
  // Outside a run every move stops.
  core_.statusWord.fetch_and(~kStRunning);
  NcBlock again = Line(kNcFeedMove, {4, 6, 2, 2}, {5, 6, 2, 2}, 1);
  EXPECT_EQ(Prepare(again).SegmentClass(), 4);
}

TEST_F(TvxCtlHandlersTest, ArcRecords) {
  NcBlock arc;
  std::memset(&arc, 0, sizeof arc);
  arc.type = kNcArcCw;
  arc.arc.start[0] = 1;  // from (1, 0) around (0, 0) to (0, -1): a quarter turn clockwise
  arc.arc.centre.coords[0] = -1;
  arc.arc.target.coords[1] = -1;
  arc.arc.target.coords[2] = 0.5;  // and down Z: a helix
  arc.arc.target.mask = 0b111;
  arc.arc.sweep = -M_PI / 2;
  arc.arc.feed = 30;
  const MoveProfileRecord rec = Prepare(arc);
  EXPECT_EQ(rec.type, kMoveArc);
  EXPECT_FLOAT_EQ(rec.line.angle, -90.0f);
  EXPECT_EQ(rec.line.plane1, 0);
  EXPECT_EQ(rec.line.plane2, 1);
  EXPECT_FLOAT_EQ(rec.line.centre1, 0.0f);
  EXPECT_FLOAT_EQ(rec.line.centre2, 0.0f);
  EXPECT_FLOAT_EQ(rec.feed, 30.0f);
  EXPECT_EQ(rec.line.helix, 1);

  arc.type = kNcArcCcw;
  arc.arc.sweep = M_PI / 2;
  EXPECT_FLOAT_EQ(Prepare(arc).line.angle, 90.0f);
}

}  // namespace
}  // namespace veld::testing
