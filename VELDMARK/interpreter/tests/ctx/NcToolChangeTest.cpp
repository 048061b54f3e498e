#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CtxFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/interpreter/NcToolChange.h"

namespace veld {
namespace {

using ctxtest::Ctx;
using ctxtest::Host;

void Describe(NcInterpHost*, int tool, char* text, int size) {
  std::snprintf(text, size, "End mill %d", tool);
}

// Runs the record steps of one M6 line and the generator to its end; returns the blocks in
// execution order.
std::vector<NcBlock*> RunToolChange(Ctx& c, Host& h) {
  NcBlockList produced{};
  EXPECT_EQ(nc_toolchange_record(0, c.ctx, &produced), 0);
  EXPECT_EQ(nc_toolchange_record(2, c.ctx, &produced), 0);
  EXPECT_EQ(nc_toolchange_record(3, c.ctx, &produced), 2049);
  EXPECT_EQ(produced.count, 1);
  NcBlock* gen = nc_block_list_pop_front(&produced);
  for (int guard = 0; guard < 20 && gen->object.step >= 0; ++guard) {
    gen->object.generator(h.interp(), gen);
    h.Flush();
  }
  EXPECT_EQ(gen->object.step, -1);
  nc_block_free(gen);
  return h.run;
}

TEST(NcToolChange, HomedMachineWithSpindleRunning) {
  Ctx c;
  Host h(c.ctx);
  h.host.toolDescription = Describe;
  c.ctx->toolInsert = nc_toolchange_generator;
  c.ctx->options = kNcOptHomed;
  c.ctx->spindleState = 1;
  c.ctx->startPos[2] = -1.0;
  c.Line({});
  c.Letter('T', 3);
  auto blocks = RunToolChange(c, h);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0]->type, kNcSpindle);
  EXPECT_EQ(blocks[0]->spindleState, 0);
  EXPECT_EQ(blocks[1]->type, kNcRapidMove);
  EXPECT_EQ(blocks[1]->rapidMove.target.mode & 0xF, kNcPosMachine);
  EXPECT_EQ(blocks[1]->rapidMove.target.mask, 4);
  EXPECT_DOUBLE_EQ(blocks[1]->rapidMove.target.coords[2], 0.0);
  EXPECT_EQ(blocks[2]->type, kNcMessage);
  EXPECT_STREQ(blocks[2]->message.text, "\\bInsert Tool 3 now (End mill 3)");
  EXPECT_EQ(blocks[2]->message.display, 1);
  EXPECT_EQ(blocks[3]->type, kNcSpindle);
  EXPECT_EQ(blocks[3]->spindleState, 1);
  h.FreeRun();
}

TEST(NcToolChange, MarkersGiveThePromptAndNothingAfter) {
  struct Case {
    double tool;
    bool giveTool;
    double q;
    const char* text;
  };
  const Case cases[] = {
      {0, true, 1234, "\\bInsert the Reference Tool now"},
      {5, true, 1234, "\\bInsert Tool 5 now"},
      {0, false, 4321, "\\bRemove the Tool from the spindle now"},
  };
  for (const Case& k : cases) {
    Ctx c;
    Host h(c.ctx);
    c.ctx->toolInsert = nc_toolchange_generator;
    c.ctx->options = kNcOptHomed;
    c.ctx->spindleState = 2;
    c.Line({});
    if (k.giveTool) c.Letter('T', k.tool);
    c.Letter('Q', k.q);
    auto blocks = RunToolChange(c, h);
    EXPECT_EQ(c.modal->letters & (1u << ('Q' - 'A')), 0u);  // the marker is consumed
    ASSERT_EQ(blocks.size(), 3u) << k.text;
    EXPECT_STREQ(blocks.back()->message.text, k.text);
    h.FreeRun();
  }
}

// On a machine that is not homed the head rises by the lift distance above the start position
// (where the new tool's tip is at the old one's), drops 0.125 before the prompt, and the line's X
// and Y are fed to from there; the next line starts there too.
TEST(NcToolChange, NotHomedLiftsDropsThenGoesToTheLinesXY) {
  struct Case {
    const char* name;
    double lengthBefore;  // the interpreter's length entries, negated on Z
    double lengthAfter;
    double lift;
    double liftZ;
    double promptZ;
  };
  const Case cases[] = {
      {"same tool length", 0.0, 0.0, 6.0, 5.0, 4.875},
      {"a longer tool (height 0.75 for 0)", 0.0, -0.75, 0.5, 0.25, 0.125},
      {"a shorter tool (height 0 for 1.25)", -1.25, 0.0, 0.5, -1.75, -1.875},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Ctx c;
    Host h(c.ctx);
    c.ctx->toolInsert = nc_toolchange_generator;
    c.ctx->toolChangeLift = k.lift;
    c.ctx->toolChangeFeed = 20.0;
    c.ctx->feed = 12.0;
    c.ctx->startPos[2] = -1.0;
    c.ctx->toolLength[2] = k.lengthBefore;
    c.Line({{0, 2.0}, {1, 3.0}});
    NcBlockList produced{};
    ASSERT_EQ(nc_toolchange_record(0, c.ctx, &produced), 0);
    c.ctx->toolLength[2] = k.lengthAfter;  // the T word took up the new tool's length
    ASSERT_EQ(nc_toolchange_record(2, c.ctx, &produced), 0);
    EXPECT_DOUBLE_EQ(c.ctx->programPos[2], k.promptZ);
    NcBlock* gen = nc_block_list_pop_front(&produced);
    for (int guard = 0; guard < 20 && gen->object.step >= 0; ++guard) {
      gen->object.generator(h.interp(), gen);
      h.Flush();
    }
    nc_block_free(gen);
    const std::vector<NcBlock*>& blocks = h.run;
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0]->type, kNcFeedMove);
    EXPECT_EQ(blocks[0]->feedMove.target.mask, 4);
    EXPECT_DOUBLE_EQ(blocks[0]->feedMove.start[2], -1.0);  // from where the spindle is
    EXPECT_DOUBLE_EQ(blocks[0]->feedMove.target.coords[2], k.liftZ);
    EXPECT_DOUBLE_EQ(blocks[0]->feedMove.feed, 20.0);
    EXPECT_EQ(blocks[1]->type, kNcRapidMove);
    EXPECT_EQ(blocks[1]->rapidMove.target.mask, 4);
    EXPECT_DOUBLE_EQ(blocks[1]->rapidMove.start[2], k.liftZ);
    EXPECT_DOUBLE_EQ(blocks[1]->rapidMove.target.coords[2], k.promptZ);
    EXPECT_STREQ(blocks[2]->message.text, "\\bInsert the correct Tool now");
    EXPECT_EQ(blocks[3]->type, kNcFeedMove);
    EXPECT_DOUBLE_EQ(blocks[3]->feedMove.feed, 12.0);
    EXPECT_EQ(blocks[3]->feedMove.target.mask & 0xF, 3);
    EXPECT_DOUBLE_EQ(blocks[3]->feedMove.target.coords[0], 2.0);
    EXPECT_DOUBLE_EQ(blocks[3]->feedMove.target.coords[1], 3.0);
    EXPECT_DOUBLE_EQ(blocks[3]->feedMove.start[2], k.promptZ);
    EXPECT_DOUBLE_EQ(c.ctx->programPos[2], k.promptZ);
    h.FreeRun();
  }
}

// A line that gives Z changes at that Z and does not drop.
TEST(NcToolChange, NotHomedWithZOnTheLineChangesThereWithoutTheDrop) {
  Ctx c;
  Host h(c.ctx);
  c.ctx->toolInsert = nc_toolchange_generator;
  c.ctx->toolChangeLift = 0.5;
  c.ctx->toolChangeFeed = 20.0;
  c.ctx->startPos[2] = -1.0;
  c.Line({{2, 3.0}});
  auto blocks = RunToolChange(c, h);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0]->type, kNcFeedMove);
  EXPECT_DOUBLE_EQ(blocks[0]->feedMove.target.coords[2], 3.0);
  EXPECT_EQ(blocks[1]->type, kNcMessage);
  EXPECT_DOUBLE_EQ(c.ctx->programPos[2], 3.0);
  h.FreeRun();
}

TEST(NcToolChange, WithoutAGeneratorNoSequenceAndAnAbandonedLineIsFreed) {
  Ctx c;
  NcBlockList produced{};
  EXPECT_EQ(nc_toolchange_record(0, c.ctx, &produced), 2049);
  c.ctx->toolInsert = nc_toolchange_generator;
  const int before = nc_block_free_count();
  EXPECT_EQ(nc_toolchange_record(0, c.ctx, &produced), 0);
  EXPECT_EQ(nc_block_free_count(), before - 1);
  nc_toolchange_discard(c.ctx);
  EXPECT_EQ(nc_block_free_count(), before);
}

TEST(NcToolChange, SoftLimitCallbackSwitchesTheOverrideAndTheHold) {
  CtlCore core;
  NcBlock* off = nc_block_new_callback(nc_cb_soft_limits, 0);
  NcBlock* on = nc_block_new_callback(nc_cb_soft_limits, 1);
  EXPECT_EQ(nc_cb_soft_limits(&core, off, 6), 1);
  EXPECT_TRUE(ctl_status(&core) & kStWaitAnswer);
  EXPECT_EQ(nc_cb_soft_limits(&core, off, 1), 1);
  EXPECT_EQ(core.softLimitOverride.load(), 1);
  EXPECT_FALSE(ctl_status(&core) & kStWaitAnswer);
  EXPECT_EQ(nc_cb_soft_limits(&core, on, 1), 1);
  EXPECT_EQ(core.softLimitOverride.load(), 0);
  // The phases it has nothing to do in let the node go on: a real controller sends the node
  // (phase 5) and would otherwise ask again for ever.
  for (const int phase : {2, 3, 4, 5, 8}) EXPECT_EQ(nc_cb_soft_limits(&core, off, phase), 1) << "phase " << phase;
  EXPECT_EQ(core.softLimitOverride.load(), 0);
  nc_block_free(off);
  nc_block_free(on);
}

}  // namespace
}  // namespace veld
