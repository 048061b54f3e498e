/*
 * Runs arc blocks through nc_arc_finish and checks the block list it appends: an error block, a
 * corrected arc, two half arcs or an arc marked for segmenting. A marked arc then goes to
 * nc_arc_expand, which returns a generator object that the test steps by hand, with the fake host
 * collecting the feed moves it requeues. The modal state, context and tolerances come from the
 * shared fixture. Blocks come from a pool whose balance is checked at the end, so the tests must
 * free what they are left holding.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CtxFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/interpreter/NcArcs.h"

namespace veld {
namespace {

using ctxtest::Ctx;
using ctxtest::Host;

constexpr double kPi = 3.14159265358979323846;

// An arc in plane 0 from start to target about an absolute centre.
NcBlock* Arc(int type, double sx, double sy, double tx, double ty, double cx, double cy,
             double tz = 0, uint8_t extraMask = 0) {
  // Z starts at 0, so tz is both the end height and the whole climb of a helix.
  const double start[4] = {sx, sy, 0, 0};
  // Mask 3 gives X and Y. A helix passes extraMask 4 so that Z counts as given; without it tz
  // would sit in coords with no mask bit.
  NcAxisPos target{{tx, ty, tz, 0}, kNcPosMachine, static_cast<uint8_t>(3 | extraMask)};
  NcAxisPos centre{{cx, cy, 0, 0}, kNcPosMachine, 3};
  return nc_block_new_arc(type, start, &target, &centre, 0, 0, 30.0, 10.0, 0, 0);
}

// The pointers are borrowed: the list still owns the blocks, so v must not be used after
// nc_block_list_free_all.
std::vector<NcBlock*> Items(NcBlockList& list) {
  std::vector<NcBlock*> v;
  for (NcBlock* b = list.head; b != nullptr; b = b->next) v.push_back(b);
  return v;
}

TEST(NcArcs, StartOnTheCentreStopsWithBadArc) {
  Ctx c;
  NcBlockList out{};
  // Start and centre are both (0, 0), so the start radius is zero and there is no direction to
  // sweep from. The function still returns 0; the failure is reported as a block in the list.
  ASSERT_EQ(nc_arc_finish(c.ctx, &out, Arc(kNcArcCcw, 0, 0, 1, 0, 0, 0), false), 0);
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.head->type, kNcError);
  EXPECT_EQ(out.head->error.code, kNcErrBadArc);
  EXPECT_STREQ(out.head->error.text, "Bad Arc!  Unable to continue.");
  nc_block_list_free_all(&out);
}

TEST(NcArcs, LongerEndRadiusWarnsShortensTheArcAndAddsAFeedMove) {
  Ctx c;
  NcBlockList out{};
  // The start radius is 1 and the end radius 1.002. The arc keeps the start radius and ends at (0,
  // 1), and the feed move covers the remaining 0.002 to the programmed point. The centre is
  // rewritten relative to the start: 0 - 1 = -1 in X.
  ASSERT_EQ(nc_arc_finish(c.ctx, &out, Arc(kNcArcCcw, 1, 0, 0, 1.002, 0, 0), false), 0);
  auto items = Items(out);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->type, kNcMessage);
  EXPECT_STREQ(items[0]->message.text, "Warning... Bad Arc.");
  EXPECT_EQ(items[0]->message.flags & 3, 3);
  EXPECT_EQ(items[0]->message.display, 2);
  const NcArcData& a = items[1]->arc;
  EXPECT_NEAR(a.target.coords[1], 1.0, 1e-12);
  EXPECT_EQ(a.centre.mode & 0xF, kNcPosRelative);
  EXPECT_DOUBLE_EQ(a.centre.coords[0], -1.0);
  EXPECT_NEAR(a.sweep, kPi / 2, 1e-12);
  EXPECT_NEAR(a.stepAngle, 30.0 * kPi / 180.0, 1e-12);
  EXPECT_EQ(items[2]->type, kNcFeedMove);
  EXPECT_NEAR(items[2]->feedMove.start[1], 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(items[2]->feedMove.target.coords[1], 1.002);
  EXPECT_DOUBLE_EQ(items[2]->feedMove.feed, 10.0);
  nc_block_list_free_all(&out);

  // In strict mode the same arc stops the run.
  c.ctx->status = kStWarningsAsErrors;
  // The list is reused, so the count of 1 also relies on nc_block_list_free_all having left it
  // empty.
  ASSERT_EQ(nc_arc_finish(c.ctx, &out, Arc(kNcArcCcw, 1, 0, 0, 1.002, 0, 0), false), 0);
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.head->error.code, kNcErrBadArc);
  nc_block_list_free_all(&out);
}

TEST(NcArcs, FullCircleWithCompensationIsQueuedAsTwoHalves) {
  Ctx c;
  NcBlockList out{};
  // Equal start and target mean a full turn, not an empty move. The last argument asks for the
  // compensation case, which splits the circle at the opposite point (-1, 0). Seen from there the
  // centre at 0 is +1 in X, and each half sweeps pi. The clockwise direction shows in the negative
  // step angle, while the sweep stays positive.
  ASSERT_EQ(nc_arc_finish(c.ctx, &out, Arc(kNcArcCw, 1, 0, 1, 0, 0, 0), true), 0);
  auto items = Items(out);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_NEAR(items[0]->arc.target.coords[0], -1.0, 1e-12);
  EXPECT_NEAR(items[0]->arc.sweep, kPi, 1e-12);
  EXPECT_LT(items[0]->arc.stepAngle, 0.0);
  EXPECT_NEAR(items[1]->arc.start[0], -1.0, 1e-12);
  EXPECT_NEAR(items[1]->arc.target.coords[0], 1.0, 1e-12);
  EXPECT_NEAR(items[1]->arc.centre.coords[0], 1.0, 1e-12);  // relative to its start
  EXPECT_NEAR(items[1]->arc.sweep, kPi, 1e-12);
  nc_block_list_free_all(&out);
  // Without compensation the full circle stays one block.
  ASSERT_EQ(nc_arc_finish(c.ctx, &out, Arc(kNcArcCw, 1, 0, 1, 0, 0, 0), false), 0);
  ASSERT_EQ(out.count, 1);
  EXPECT_NEAR(out.head->arc.sweep, 2 * kPi, 1e-12);
  nc_block_list_free_all(&out);
}

TEST(NcArcs, HelixNeedsTheControllersHelicalCapability) {
  const struct {
    uint32_t caps;
    int segment;
  } cases[] = {{0, 1}, {0x800, 0}, {0x1000, 0}};
  // Either capability bit alone is enough to keep the helix as one arc block; with neither it is
  // marked for segmenting.
  for (const auto& k : cases) {
    Ctx c;
    c.ctx->capabilities = k.caps;
    NcBlockList out{};
    ASSERT_EQ(nc_arc_finish(c.ctx, &out, Arc(kNcArcCcw, 1, 0, 0, 1, 0, 0, -0.5, 4), false), 0);
    EXPECT_EQ(out.head->arc.segment, k.segment) << k.caps;
    nc_block_list_free_all(&out);
  }
}

TEST(NcArcs, SegmentedArcBecomesFeedMovesEndingOnTheTarget) {
  Ctx c;
  Host h(c.ctx);
  NcBlockList out{};
  NcBlock* arc = Arc(kNcArcCcw, 1, 0, 0, 1, 0, 0, -0.3, 4);
  ASSERT_EQ(nc_arc_finish(c.ctx, &out, arc, false), 0);  // a helix: segmented
  NcBlock* prepared = nc_block_list_pop_front(&out);
  ASSERT_EQ(prepared->arc.segment, 1);
  // From here the test frees gen and not prepared, so the expansion takes over the arc block.
  NcBlock* gen = nc_arc_expand(h.interp(), prepared);
  ASSERT_EQ(gen->type, kNcObject);
  // A negative step marks the generator as finished. The guard ends the loop if that never
  // happens, so a fault shows up as a wrong move count rather than a hang.
  for (int guard = 0; guard < 10 && gen->object.step >= 0; ++guard) {
    // Flush must follow each generator call. Requeue inserts at the front, so blocks left over
    // from an earlier call would end up behind the newer ones.
    gen->object.generator(h.interp(), gen);
    h.Flush();
  }
  ASSERT_EQ(h.run.size(), 3u);  // 90 degrees in steps of 30
  for (size_t i = 0; i < h.run.size(); ++i) {
    const NcFeedMoveData& m = h.run[i]->feedMove;
    EXPECT_EQ(h.run[i]->type, kNcFeedMove);
    EXPECT_EQ(m.flags & 1, 1);
    // Move i ends at (i + 1) * 30 degrees, with Z falling evenly: i = 0 gives 30 degrees and -0.1,
    // i = 2 gives 90 degrees and -0.3.
    const double angle = (i + 1) * kPi / 6;
    EXPECT_NEAR(m.target.coords[0], std::cos(angle), 1e-9);
    EXPECT_NEAR(m.target.coords[1], std::sin(angle), 1e-9);
    EXPECT_NEAR(m.target.coords[2], -0.1 * (i + 1), 1e-9);
  }
  // The last move must land on the programmed target itself, hence the tighter comparison than the
  // 1e-9 used for the computed points.
  EXPECT_DOUBLE_EQ(h.run.back()->feedMove.target.coords[1], 1.0);
  EXPECT_NEAR(h.run[1]->feedMove.start[0], std::cos(kPi / 6), 1e-9);
  // The Host destructor frees the queue but not the run list, so flushed blocks have to be
  // released here.
  h.FreeRun();
  nc_block_free(gen);
  // An arc without the segment flag passes unchanged.
  NcBlock* plain = Arc(kNcArcCcw, 1, 0, 0, 1, 0, 0);
  // The same pointer comes back, so there is one block to free, not two.
  EXPECT_EQ(nc_arc_expand(h.interp(), plain), plain);
  nc_block_free(plain);
}

TEST(NcArcs, AnglesAreRecomputedAfterAMove) {
  Ctx c;
  // Clockwise from (0, 1) to (1, 0) is a quarter turn. The centre is given as absolute and must
  // come back relative to the start: 0 - 1 = -1 in Y.
  NcBlock* arc = Arc(kNcArcCw, 0, 1, 1, 0, 0, 0);
  nc_arc_angles(c.ctx, arc);
  EXPECT_NEAR(arc->arc.sweep, kPi / 2, 1e-12);
  EXPECT_EQ(arc->arc.centre.mode & 0xF, kNcPosRelative);
  EXPECT_DOUBLE_EQ(arc->arc.centre.coords[1], -1.0);
  nc_block_free(arc);
}

}  // namespace
}  // namespace veld
