// Cutter compensation: contours fed block by block through the look-ahead, checked on the
// compensated block stream.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "VELDMARK/core/Plane.h"
#include "VELDMARK/interpreter/NcCutterComp.h"

namespace veld {
namespace {

double TestRadius(void* user, int offsetNumber) {
  const double* radii = static_cast<const double*>(user);
  return offsetNumber >= 0 && offsetNumber < 4 ? radii[offsetNumber] : 0.0;
}

class CompFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    st_ = new NcCompState{};
    st_->radius = TestRadius;
    st_->user = radii_;
    comp_reset(st_);
  }
  void TearDown() override {
    comp_reset(st_);
    nc_block_list_free_all(&out_);
    nc_block_list_free_all(&hold_);
    delete st_;
    EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize);
  }

  int Feed(NcBlock* b) { return comp_expand_block(st_, b, &out_, &hold_); }

  void Start(int side, int d, const double* vec = nullptr) {
    NcAxisPos t{};
    if (vec != nullptr) {
      t.coords[0] = vec[0];
      t.coords[1] = vec[1];
    }
    Feed(nc_block_new_comp_start(side == 1 ? kNcCompStartLeft : kNcCompStartRight, &t,
                                 kNcPlaneXY, vec != nullptr, d));
  }
  int Line(double x, double y, double z = 0.0) {
    NcAxisPos t{{x, y, z, 0}, kNcPosMachine, 0x7};
    double s[4] = {x_, y_, z_, 0};
    x_ = x;
    y_ = y;
    z_ = z;
    return Feed(nc_block_new_feed_move(&t, 10.0, s, 0));
  }
  int ZMove(double z) {
    NcAxisPos t{{x_, y_, z, 0}, kNcPosMachine, 0x4};
    double s[4] = {x_, y_, z_, 0};
    z_ = z;
    return Feed(nc_block_new_feed_move(&t, 10.0, s, 0));
  }
  int Arc(int type, double x, double y, double cx, double cy) {
    NcAxisPos t{{x, y, z_, 0}, kNcPosMachine, 0x3};
    NcAxisPos c{{cx, cy, 0, 0}, kNcPosAbsolute, 0x3};
    double s[4] = {x_, y_, z_, 0};
    x_ = x;
    y_ = y;
    return Feed(nc_block_new_arc(type, s, &t, &c, kNcPlaneXY, 0, 0.01, 10.0, 0.0, 0.0));
  }
  // Cancel without motion in the plane: the marker and the unit-length move to the point.
  void Cancel() {
    double s[4] = {x_, y_, z_, 0};
    Feed(nc_block_new_comp_cancel(0, nullptr, 0, s));
    NcAxisPos t{{x_, y_, z_, 0}, kNcPosMachine, 0x3};
    double s1[4] = {x_ + 1.0, y_, z_, 0};
    Feed(nc_block_new_feed_move(&t, 10.0, s1, 0));
  }

  std::vector<NcBlock*> Motions() const {
    std::vector<NcBlock*> v;
    for (NcBlock* b = out_.head; b != nullptr; b = b->next)
      if (b->type >= kNcFeedMove && b->type <= kNcArcCcw) v.push_back(b);
    return v;
  }
  int Count(int type) const {
    int n = 0;
    for (NcBlock* b = out_.head; b != nullptr; b = b->next) n += b->type == type;
    return n;
  }
  const NcBlock* FindMessage(const char* text) const {
    for (NcBlock* b = out_.head; b != nullptr; b = b->next)
      if (b->type == kNcMessage && std::strcmp(b->message.text, text) == 0) return b;
    return nullptr;
  }

  double radii_[4] = {0.0, 0.5, 1.0, 0.3};
  NcCompState* st_ = nullptr;
  NcBlockList out_{};
  NcBlockList hold_{};
  double x_ = 0, y_ = 0, z_ = 0;
};

// Two lines along X, then a turn by the given angle (positive: left) and one more line.
struct TurnCase {
  int side;
  double turnDeg;
  int extraMoves;  // connecting moves the corner adds
  int kind;        // 0 inside (end before the corner), 1 extended past it, 2 chamfer
};

class CompTurn : public CompFixture, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(CompTurn, CornerKindFollowsTurnAndSide) {
  const TurnCase c = GetParam();
  const double r = 0.5;
  Start(c.side, 1);
  ASSERT_EQ(Line(10, 0), 0);
  ASSERT_EQ(Line(20, 0), 0);
  const double th = c.turnDeg * std::numbers::pi / 180.0;
  ASSERT_EQ(Line(20 + 10 * std::cos(th), 10 * std::sin(th)), 0);
  Cancel();
  std::vector<NcBlock*> m = Motions();
  ASSERT_EQ(m.size(), 4u + c.extraMoves);
  EXPECT_EQ(Count(kNcCompStartLeft) + Count(kNcCompStartRight), 1);
  EXPECT_EQ(FindMessage("ERROR! Motion will cause overcutting."), nullptr);

  const double off = c.side == 1 ? r : -r;  // offset of the X lines
  const NcBlock* second = m[1];
  EXPECT_NEAR(second->feedMove.target.coords[1], off, 1e-9);
  EXPECT_NEAR(second->feedMove.start[1], off, 1e-9);
  const double endX = second->feedMove.target.coords[0];
  // Offset lines of the two moves meet at 20 - off * tan(turn / 2) on the line y = off.
  const double meet = 20.0 - off * std::tan(th / 2.0);
  if (c.kind == 0) {
    EXPECT_LT(endX, 20.0);
    EXPECT_NEAR(endX, meet, 1e-6);
  } else if (c.kind == 1) {
    EXPECT_GT(endX, 20.0);
    EXPECT_NEAR(endX, meet, 1e-6);
  } else {
    // The chamfer: perpendicular to the bisector, at the tool radius from the corner.
    const NcBlock* ch = m[2];
    const double* a = ch->feedMove.start;
    const double* b = ch->feedMove.target.coords;
    EXPECT_NEAR(a[0], endX, 1e-9);
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double len = std::hypot(dx, dy);
    ASSERT_GT(len, 1e-6);
    const double dist = std::fabs((20.0 - a[0]) * dy - (0.0 - a[1]) * dx) / len;
    EXPECT_NEAR(dist, r, 1e-6);
  }
  // The third move starts where the corner ended and the path ends on the programmed point.
  const NcBlock* third = m[2 + c.extraMoves];
  const NcBlock* before = m[1 + c.extraMoves];
  EXPECT_NEAR(third->feedMove.start[0], before->feedMove.target.coords[0], 1e-9);
  EXPECT_NEAR(third->feedMove.start[1], before->feedMove.target.coords[1], 1e-9);
  const NcBlock* last = m.back();
  EXPECT_NEAR(last->feedMove.target.coords[0], x_, 1e-9);
  EXPECT_NEAR(last->feedMove.target.coords[1], y_, 1e-9);
  EXPECT_EQ(st_->mode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Turns, CompTurn,
    ::testing::Values(TurnCase{1, 30, 0, 0}, TurnCase{1, -60, 0, 1}, TurnCase{1, -90, 0, 1},
                      TurnCase{1, -120, 1, 2}, TurnCase{2, -30, 0, 0}, TurnCase{2, 60, 0, 1},
                      TurnCase{2, 90, 1, 2}, TurnCase{2, 120, 1, 2}));

TEST_F(CompFixture, LeadInEndsOnNextCompensatedStartAndCancelEndsOnProgrammedPoint) {
  Start(1, 1);
  Line(10, 0);
  Line(10, 10);
  Cancel();
  std::vector<NcBlock*> m = Motions();
  ASSERT_EQ(m.size(), 3u);
  // Lead-in from the programmed start to the inside corner of the offset paths.
  EXPECT_NEAR(m[0]->feedMove.start[0], 0.0, 1e-9);
  EXPECT_NEAR(m[0]->feedMove.target.coords[0], 9.5, 1e-9);
  EXPECT_NEAR(m[0]->feedMove.target.coords[1], 0.0, 1e-9);
  EXPECT_NEAR(m[1]->feedMove.target.coords[0], 9.5, 1e-9);
  EXPECT_NEAR(m[1]->feedMove.target.coords[1], 10.0, 1e-9);
  // The unit-length cancel move runs from the compensated end to the programmed point.
  EXPECT_NEAR(m[2]->feedMove.start[0], 9.5, 1e-9);
  EXPECT_NEAR(m[2]->feedMove.target.coords[0], 10.0, 1e-9);
  EXPECT_EQ(Count(kNcCompCancel), 1);
  EXPECT_EQ(hold_.count, 0);
}

TEST_F(CompFixture, ZMoveIsHeldAndRunsAtTheCornerPoint) {
  Start(1, 1);
  Line(10, 0);
  Line(20, 0);
  ZMove(-1);
  Feed(nc_block_new_spindle(1));
  Line(20, 10, -1);
  Cancel();
  // Order: lead-in, second line, Z move, spindle, third line.
  std::vector<int> types;
  NcBlock* z = nullptr;
  for (NcBlock* b = out_.head; b != nullptr; b = b->next) {
    types.push_back(b->type);
    if (b->type == kNcFeedMove && b->feedMove.target.mask == 0x4) z = b;
  }
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->prev->type, kNcFeedMove);
  EXPECT_EQ(z->next->type, kNcSpindle);
  EXPECT_NEAR(z->feedMove.target.coords[0], 19.5, 1e-9);
  EXPECT_NEAR(z->feedMove.target.coords[1], 0.5, 1e-9);
  EXPECT_NEAR(z->feedMove.start[0], 19.5, 1e-9);
  EXPECT_NEAR(z->feedMove.target.coords[2], -1.0, 1e-9);
  EXPECT_NEAR(z->prev->feedMove.target.coords[0], 19.5, 1e-9);
}

TEST_F(CompFixture, ChangingOffsetBetweenArcsGivesError16AndDropsTheArc) {
  Start(1, 1);
  Line(10, 0);
  ASSERT_EQ(Arc(kNcArcCcw, 20, 0, 15, 0), 0);
  Feed(nc_block_new_offset_number(2));
  EXPECT_EQ(Arc(kNcArcCcw, 30, 0, 25, 0), kNcErrCompArcOffsetChange);
  Cancel();
  int errors = 0;
  for (NcBlock* b = out_.head; b != nullptr; b = b->next)
    if (b->type == kNcError && b->error.code == 16) {
      ++errors;
      EXPECT_STREQ(b->error.text, "Can't start Cutter Comp. or change offsets on arc");
    }
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(Count(kNcArcCcw), 1);
}

TEST_F(CompFixture, InsideArcSmallerThanToolIsRemoved) {
  Start(1, 1);
  Line(10, 0);
  Line(20, 0);
  // Counter-clockwise arc of radius 0.3 under G41: the tool (0.5) does not fit inside.
  Arc(kNcArcCcw, 20, 0.6, 20, 0.3);
  Line(10, 0.6);
  Cancel();
  EXPECT_EQ(Count(kNcArcCcw), 0);
  EXPECT_EQ(Count(kNcError), 0);
}

TEST_F(CompFixture, ReversedShortMoveThatCannotBeDroppedGetsTheWarning) {
  Start(1, 1);
  Line(10, 0);
  Line(10, 0.2);  // its offset runs backwards between the two inside corners
  Line(0, 0.2);
  Cancel();
  const NcBlock* w = FindMessage("ERROR! Motion will cause overcutting.");
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->next, nullptr);
  EXPECT_EQ(w->next->type, kNcFeedMove);
  EXPECT_NEAR(w->next->feedMove.target.coords[0], 9.5, 1e-9);
  EXPECT_NEAR(w->next->feedMove.target.coords[1], -0.3, 1e-9);
}

TEST_F(CompFixture, ReversedShortMoveIsDroppedWhenThePreviousMoveWaits) {
  Start(1, 1);
  Line(10, 0);
  Line(20, 0);
  Line(20, 0.2);
  Line(10, 0.2);
  Cancel();
  EXPECT_EQ(FindMessage("ERROR! Motion will cause overcutting."), nullptr);
  for (NcBlock* b : Motions()) {
    // No move runs from y 0.5 down to y -0.3 along x 19.5 any more.
    if (b->type != kNcFeedMove) continue;
    const bool backwards = std::fabs(b->feedMove.start[0] - 19.5) < 1e-9 &&
                           std::fabs(b->feedMove.target.coords[0] - 19.5) < 1e-9 &&
                           b->feedMove.target.coords[1] < b->feedMove.start[1] - 1e-9;
    EXPECT_FALSE(backwards);
  }
}

TEST_F(CompFixture, ExhaustedEntryPoolGivesOutOfMemory) {
  Start(1, 1);
  std::vector<NcBlock*> busy;
  for (NcCompEntry& e : st_->pool) {
    e.own = nc_block_new_spindle(0);
    nc_block_list_push_back(&e.generated, e.own);
  }
  EXPECT_EQ(Line(10, 0), kNcErrCompOutOfMemory);
  ASSERT_NE(hold_.head, nullptr);
  EXPECT_EQ(hold_.tail->type, kNcError);
  EXPECT_STREQ(hold_.tail->error.text, "Out of Memory Error");
}

// The precalc buffer: finished entries wait in the done list before their blocks are released,
// and the entry that ends compensation releases them all.
TEST_F(CompFixture, PrecalcBufferHoldsFinishedEntries) {
  struct Case {
    int size;
    size_t releasedBeforeCancel;  // motions on the output list after six lines
  };
  // Six lines: the lead-in is released at once (it starts on the programmed contour), the sixth
  // is pending and lines 2-5 are finished: with one waiting entry lines 2-4 are out as well.
  const Case cases[] = {{1, 4}, {3, 2}, {32, 1}};
  for (const Case& k : cases) {
    comp_reset(st_);
    nc_block_list_free_all(&out_);
    x_ = y_ = z_ = 0;
    ASSERT_TRUE(comp_set_lookahead(k.size));
    Start(1, 1);
    for (int i = 1; i <= 6; ++i) ASSERT_EQ(Line(10.0 * i, (i % 2) * 5.0), 0);
    EXPECT_EQ(Motions().size(), k.releasedBeforeCancel) << k.size;
    EXPECT_EQ(st_->done.count, std::min(k.size, 4)) << k.size;
    Cancel();
    EXPECT_EQ(Motions().size(), 7u) << k.size;
    EXPECT_EQ(st_->done.count, 0) << k.size;
  }
}

TEST_F(CompFixture, ReversalGetsAnExtensionAndACrossMove) {
  Start(1, 1);
  Line(10, 0);
  Line(20, 0);
  Line(10, 0);  // straight back
  Cancel();
  std::vector<NcBlock*> m = Motions();
  ASSERT_EQ(m.size(), 5u);
  // The second line runs one radius past the corner, then crosses to the other side.
  EXPECT_NEAR(m[1]->feedMove.target.coords[0], 20.5, 1e-9);
  EXPECT_NEAR(m[1]->feedMove.target.coords[1], 0.5, 1e-9);
  EXPECT_NEAR(m[2]->feedMove.start[0], 20.5, 1e-9);
  EXPECT_NEAR(m[2]->feedMove.target.coords[0], 20.5, 1e-9);
  EXPECT_NEAR(m[2]->feedMove.target.coords[1], -0.5, 1e-9);
  EXPECT_NEAR(m[3]->feedMove.start[1], -0.5, 1e-9);
}

TEST_F(CompFixture, ArcsWhoseOffsetCirclesMissGiveError15) {
  Start(1, 1);
  Line(1, 0);
  ASSERT_EQ(Arc(kNcArcCcw, 0, 1, 0, 0), 0);
  // A sharp left turn into an arc whose offset circle (radius 0.5 about (1, 1)) misses the first.
  EXPECT_EQ(Arc(kNcArcCcw, 1, 0, 1, 1), kNcErrCompCirclesApart);
  ASSERT_NE(hold_.tail, nullptr);
  EXPECT_EQ(hold_.tail->type, kNcError);
  EXPECT_EQ(hold_.tail->error.code, 15);
  EXPECT_STREQ(hold_.tail->error.text, "No Intersection found where one was required");
}

TEST_F(CompFixture, CornerArcJoinsTheOffsetsAroundTheCorner) {
  Start(1, 1);
  Line(10, 0);
  NcAxisPos dir{{0, -1, 0, 0}, kNcPosRelative, 0x3};
  Feed(nc_block_new_corner(&dir, 0.01, 10.0, 0));
  Line(10, -10);
  Cancel();
  std::vector<NcBlock*> m = Motions();
  ASSERT_GE(m.size(), 3u);
  EXPECT_NEAR(m[0]->feedMove.target.coords[0], 10.0, 1e-9);
  EXPECT_NEAR(m[0]->feedMove.target.coords[1], 0.5, 1e-9);
  const NcBlock* arc = m[1];
  ASSERT_EQ(arc->type, kNcArcCw);
  EXPECT_NEAR(arc->arc.start[0], 10.0, 1e-9);
  EXPECT_NEAR(arc->arc.start[1], 0.5, 1e-9);
  EXPECT_NEAR(arc->arc.target.coords[0], 10.5, 1e-9);
  EXPECT_NEAR(arc->arc.target.coords[1], 0.0, 1e-9);
  EXPECT_NEAR(arc->arc.centre.coords[0], 10.0, 1e-9);
  EXPECT_NEAR(arc->arc.centre.coords[1], 0.0, 1e-9);
  EXPECT_NEAR(m[2]->feedMove.start[0], 10.5, 1e-9);
  EXPECT_NEAR(m[2]->feedMove.target.coords[0], 10.5, 1e-9);
}

TEST_F(CompFixture, EndOfProgramUnderCompensationWarnsBeforeTheLastMove) {
  Start(1, 1);
  Line(10, 0);
  Line(10, 10);
  Feed(nc_block_alloc(kNcEndOfProgram));
  const NcBlock* w = FindMessage("Warning! Cutter Comp should be cancelled before Program End");
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->next, nullptr);
  EXPECT_EQ(w->next->type, kNcFeedMove);
  EXPECT_NEAR(w->next->feedMove.target.coords[1], 10.0, 1e-9);
  EXPECT_EQ(Count(kNcEndOfProgram), 1);
  EXPECT_EQ(out_.tail->type, kNcEndOfProgram);
}

TEST_F(CompFixture, SuspensionEndsOnTheProgrammedPointAndResumesFromTheNextMove) {
  Start(1, 1);
  Line(10, 0);
  Line(10, 10);
  comp_save_warning(
      st_, nc_block_new_message(1, 0, "Cutter Comp Warning: Too many Non-Motion events.", 1));
  Feed(nc_block_alloc(kNcCompEnd));
  EXPECT_EQ(st_->mode, 4);
  const NcBlock* w = FindMessage("Cutter Comp Warning: Too many Non-Motion events.");
  ASSERT_NE(w, nullptr);
  std::vector<NcBlock*> m = Motions();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_NEAR(m[1]->feedMove.target.coords[0], 10.0, 1e-9);  // programmed, not offset
  EXPECT_NEAR(m[1]->feedMove.target.coords[1], 10.0, 1e-9);
  // While suspended blocks pass unchanged; after resuming the path goes on from where the
  // uncompensated move ended.
  Line(20, 10);
  EXPECT_EQ(Motions().size(), 3u);
  Feed(nc_block_new_comp_state(1));
  EXPECT_EQ(st_->mode, 1);
  Line(20, 20);
  Line(30, 20);
  Cancel();
  m = Motions();
  ASSERT_EQ(m.size(), 6u);
  EXPECT_NEAR(m[3]->feedMove.start[0], 20.0, 1e-9);
  EXPECT_NEAR(m[3]->feedMove.start[1], 10.0, 1e-9);
  EXPECT_NEAR(m[3]->feedMove.target.coords[0], 19.5, 1e-9);
  EXPECT_NEAR(m[3]->feedMove.target.coords[1], 20.5, 1e-9);
}

TEST(CompLookahead, BufferSizeIsLimitedToOneTo32) {
  EXPECT_FALSE(comp_set_lookahead(0));
  EXPECT_FALSE(comp_set_lookahead(33));
  EXPECT_TRUE(comp_set_lookahead(32));
  EXPECT_EQ(comp_lookahead(), 32);
  NcCompState st{};
  comp_reset(&st);
  EXPECT_EQ(comp_lookahead(), 1);
}

}  // namespace
}  // namespace veld
