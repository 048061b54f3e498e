/*
 * Checks the state that NcContext keeps for a program run: setters that validate their input, the
 * work offset as coordinate systems, shifts and tool length change it, and the copy taken from the
 * core at run start. The offset changes build on each other within one test, so the order of those
 * calls matters. The load tests fill a CtlCore, call nc_ctx_load_from_core and read the results
 * back from the context and its modal state.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CtxFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/interpreter/NcContext.h"

namespace veld {
namespace {

using ctxtest::Ctx;

TEST(NcContext, FeedAndArcResolutionRefuseBadValuesAndKeepTheOldOne) {
  Ctx c;
  ASSERT_EQ(nc_ctx_set_feed(c.ctx, 12.5), 0);
  // Zero is refused as well as negative values, and a refused call must leave 12.5 in place. Arc
  // resolution differs: zero is refused there, but a negative value is accepted.
  EXPECT_EQ(nc_ctx_set_feed(c.ctx, 0.0), kNcErrInvalidFeed);
  EXPECT_EQ(nc_ctx_set_feed(c.ctx, -3.0), kNcErrInvalidFeed);
  EXPECT_DOUBLE_EQ(nc_ctx_get_feed(c.ctx), 12.5);
  ASSERT_EQ(nc_ctx_set_arc_resolution(c.ctx, 2.0), 0);
  EXPECT_EQ(nc_ctx_set_arc_resolution(c.ctx, 0.0), kNcErrArcResolution);
  EXPECT_DOUBLE_EQ(nc_ctx_arc_resolution(c.ctx), 2.0);
  EXPECT_EQ(nc_ctx_set_arc_resolution(c.ctx, -0.01), 0);  // a step length
}

TEST(NcContext, LineTextIsCutTo127Characters) {
  Ctx c;
  std::string longText(300, 'G');
  nc_ctx_set_line_text(c.ctx, longText.c_str());
  EXPECT_EQ(std::string(nc_ctx_get_line_text(c.ctx)).size(), 127u);
}

TEST(NcContext, CoordinateSystemShiftAndToolLengthMoveTheWorkOffset) {
  Ctx c;
  double table[3][4] = {{0, 0, 0, 0}, {1, 2, 3, 0}, {4, 4, 4, 0}};
  // The table is handed over to the context; the test does not free it itself.
  c.ctx->coordTable = static_cast<double(*)[4]>(std::calloc(3, sizeof(double[4])));
  std::memcpy(c.ctx->coordTable, table, sizeof(table));
  c.ctx->coordCount = 3;
  c.ctx->coordSys = 1;
  // The work offset moves by the difference between the two table rows, not to the new row: X 4 -
  // 1 = 3, Y 4 - 2 = 2, Z 4 - 3 = 1. Setting coordSys to 1 by hand left the offset at zero, which
  // makes the difference visible.
  nc_ctx_select_coord_sys(c.ctx, 2);
  EXPECT_DOUBLE_EQ(c.ctx->workOffset[0], 3.0);
  EXPECT_DOUBLE_EQ(c.ctx->workOffset[1], 2.0);
  EXPECT_DOUBLE_EQ(c.ctx->workOffset[2], 1.0);
  EXPECT_EQ(c.ctx->coordSys, 2);
  nc_ctx_select_coord_sys(c.ctx, 7);  // out of range: nothing changes
  EXPECT_EQ(c.ctx->coordSys, 2);

  // Shift X to 10 while the program is at 3.
  NcAxisPos t{{10, 0, 0, 0}, kNcPosMachine, 1};
  const double start[4] = {3, 0, 0, 0};
  // The shift is start minus target, 3 - 10 = -7, and is added to the offset of 3. Mask 1 limits
  // it to X. The call also overwrites t with the shift, so the caller's target is gone afterwards.
  nc_ctx_shift_position(c.ctx, &t, start);
  EXPECT_DOUBLE_EQ(c.ctx->workOffset[0], 3.0 - 7.0);
  EXPECT_DOUBLE_EQ(c.ctx->shift[0], -7.0);
  EXPECT_DOUBLE_EQ(t.coords[0], -7.0);

  // Mask 4 selects Z. In mode 1 the length is stored negated and then subtracted from the work
  // offset, so Z goes from 1 to 1 - (-2) = 3. Mode 0 takes it out again and ignores the 2.0 passed
  // with it.
  nc_ctx_set_tool_length(c.ctx, 1, 2.0, 4);
  EXPECT_DOUBLE_EQ(c.ctx->toolLength[2], -2.0);
  EXPECT_DOUBLE_EQ(c.ctx->workOffset[2], 3.0);
  nc_ctx_set_tool_length(c.ctx, 0, 2.0, 4);
  EXPECT_DOUBLE_EQ(c.ctx->toolLength[2], 0.0);
  EXPECT_DOUBLE_EQ(c.ctx->workOffset[2], 1.0);
}

TEST(NcContext, MergePositionAccumulatesAxesAndCancelCycleClearsFlags) {
  Ctx c;
  NcAxisPos a{{1, 0, 0, 0}, 0, 1};
  nc_ctx_merge_position(c.ctx, &a);
  NcAxisPos b{{0, 5, 0, 0}, 0, 2};
  // The merged result is written back into the argument: b arrives with Y only and leaves with X
  // from the earlier call as well, mask 1 | 2 = 3.
  nc_ctx_merge_position(c.ctx, &b);
  EXPECT_EQ(b.mask, 3);
  EXPECT_DOUBLE_EQ(b.coords[0], 1.0);
  EXPECT_DOUBLE_EQ(b.coords[1], 5.0);

  nc_ctx_set_cycle_r(c.ctx, 0.1);
  nc_ctx_set_cycle_q(c.ctx, 0.2);
  c.ctx->cycleAux = 9;
  nc_modal_g(c.modal, 9) = 6;
  nc_ctx_cancel_cycle(c.ctx);
  EXPECT_EQ(c.ctx->cycleFlags, 0u);
  EXPECT_EQ(c.ctx->cycleAux, 0);
  EXPECT_EQ(nc_modal_g(c.modal, 9), 0);
  nc_ctx_set_output_bit(c.ctx, 600, true);  // ignored
  nc_ctx_set_return_distance(c.ctx, -2.5);
  EXPECT_DOUBLE_EQ(nc_ctx_return_distance(c.ctx), 2.5);
}

// Tool n has length n * 0.5 and diameter n * 0.1, so an expected value shows which tool it came
// from.
class BigLibrary : public CtlTooling {
 public:
  int ToolLibrarySize() override { return 31; }
  bool GetTool(int number, CtlToolInfo* out) override {
    out->type = 1;
    out->length = number * 0.5;
    out->diameter = number * 0.1;
    return true;
  }
};

TEST(NcContext, RunStartCopiesTheCoreAndOnlyTheToolsThatFit) {
  BigLibrary library;
  // The tooling pointer is global and library is a local, so it is reset right after the load. The
  // tool checks further down therefore read the context's own copy.
  ctl_set_tooling(&library);
  CtlCore core;
  core.axisCount = 3;
  core.axes = std::make_unique<CtlAxis[]>(3);
  core.axes[1].minFeed = 0.25;
  core.coordSystems.assign(3, {0, 0, 0, 0});
  core.coordSystems[1] = {1, 2, 3, 0};
  core.currentPos[0] = 4;
  // programPos is still expected to be 4, so the load does not subtract this offset from the
  // current position.
  core.totalOffset[0] = 1;
  core.defaultRunFeed = 15;
  core.units = 1;
  core.currentTool = 2;
  core.statusWord = kStHomed | kStOptionalStop;
  core.capabilities = kCap4;
  core.feeds.minDist = 0.00025;
  Bits512_Set(&core.outputStates, 0, true);

  Ctx c;
  ASSERT_EQ(nc_ctx_load_from_core(c.ctx, &core), 0);
  ctl_set_tooling(nullptr);

  EXPECT_EQ(c.ctx->axisCount, 3);
  EXPECT_EQ(c.ctx->allAxes, 7);
  EXPECT_EQ(c.ctx->coordCount, 3);
  EXPECT_DOUBLE_EQ(c.ctx->coordTable[1][1], 2.0);
  EXPECT_DOUBLE_EQ(c.ctx->programPos[0], 4.0);
  EXPECT_DOUBLE_EQ(c.ctx->startPos[0], 4.0);
  EXPECT_DOUBLE_EQ(c.ctx->feed, 15.0);
  EXPECT_EQ(c.ctx->units, 1);
  EXPECT_EQ(nc_modal_g(c.modal, 6), 1);
  EXPECT_EQ(c.ctx->arcMode, -1);
  EXPECT_EQ(c.ctx->options, kNcOptHomed | kNcOptOptionalStop);
  EXPECT_EQ(c.ctx->spindleState, 1);
  EXPECT_DOUBLE_EQ(c.ctx->minFeed[1], 0.25);
  // A library of 31 tools fills the table up to tool 20 only.
  EXPECT_EQ(c.ctx->toolCount, 20);
  // Lengths are stored negated: tool 20 gives -(20 * 0.5) = -10. A negative number passed to
  // nc_ctx_offset_value looks up a diameter, so -3 gives 0.3.
  EXPECT_DOUBLE_EQ(nc_ctx_tool_length(c.ctx, 20), -10.0);
  EXPECT_DOUBLE_EQ(nc_ctx_offset_value(c.ctx, -3), 0.1 * 3);
  EXPECT_DOUBLE_EQ(c.ctx->toolLength[2], -1.0);  // tool 2 in the spindle
  EXPECT_EQ(c.ctx->toolLengthMode, 3);
  // The library has a tool 21, but it is not in the copied table, so selecting it is an error. The
  // plain lookups below are more lenient and return 0 for a number past the end.
  EXPECT_EQ(nc_ctx_set_tool_length_by_tool(c.ctx, 21), kNcErrInvalidT);
  EXPECT_EQ(nc_ctx_set_tool_length_by_tool(c.ctx, -1), kNcErrInvalidT);
  EXPECT_EQ(nc_ctx_set_tool_length_by_tool(c.ctx, 20), 0);
  EXPECT_DOUBLE_EQ(c.ctx->toolLength[2], -10.0);
  EXPECT_DOUBLE_EQ(nc_ctx_offset_value(c.ctx, -25), 0.0);
  EXPECT_DOUBLE_EQ(nc_ctx_offset_or_tool_length(c.ctx, -400), 0.0);
}

// The machine's arc resolution, return distance (its magnitude), part radius and G43/G44 option
// reach the context at every run start; a core that has none gives the defaults.
TEST(NcContext, RunStartCopiesTheMachinesRunValues) {
  CtlCore core;
  core.axisCount = 3;
  core.axes = std::make_unique<CtlAxis[]>(3);
  core.arcResolution = 12.5;
  core.returnDistance = -0.75;
  core.partRadius = 2.25;
  core.toolLengthNoOffset = 1;
  Ctx c;
  // A value left from before must be replaced by the load, not kept.
  nc_ctx_set_return_distance(c.ctx, 9);
  ASSERT_EQ(nc_ctx_load_from_core(c.ctx, &core), 0);
  EXPECT_DOUBLE_EQ(nc_ctx_arc_resolution(c.ctx), 12.5);
  EXPECT_DOUBLE_EQ(nc_ctx_return_distance(c.ctx), 0.75);
  EXPECT_DOUBLE_EQ(c.ctx->partRadius, 2.25);
  EXPECT_NE(c.ctx->options & kNcOptNoToolOffset, 0u);
  CtlCore plain;
  plain.axisCount = 3;
  plain.axes = std::make_unique<CtlAxis[]>(3);
  plain.arcResolution = 0;  // never 0 in the context
  // Loading a second core into the same context shows that values from the first run do not
  // survive: 0.75 goes back to 0 and the option bit is cleared.
  ASSERT_EQ(nc_ctx_load_from_core(c.ctx, &plain), 0);
  EXPECT_DOUBLE_EQ(nc_ctx_arc_resolution(c.ctx), kNcDefaultArcResolution);
  EXPECT_DOUBLE_EQ(nc_ctx_return_distance(c.ctx), 0.0);
  EXPECT_DOUBLE_EQ(c.ctx->partRadius, 0.0);
  EXPECT_EQ(c.ctx->options & kNcOptNoToolOffset, 0u);
}

}  // namespace
}  // namespace veld
