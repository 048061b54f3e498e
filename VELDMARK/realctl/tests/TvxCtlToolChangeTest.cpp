// The real controller's manual tool change, the serial tool changer's command blocks and rigid
// tapping: the blocks each sequence emits, in the order they run, and what the commands send.

#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SequenceFixture.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcCycles.h"

namespace veld::testing {
namespace {

class TvxCtlToolChangeTest : public TvxCtlSequenceTest {
 protected:
  // An M6 record as the line leaves it: the machine at (1, 2, -1), the line's X and Y target.
  NcBlock* ToolChange(std::uint32_t flags, int tool, int spindle, bool coolant, std::uint8_t lineMask) {
    // Zeroed memory matters: outputs, target Z and the fields not set here must read as 0.
    auto* r = static_cast<NcToolChangeRecord*>(std::calloc(1, sizeof(NcToolChangeRecord)));
    r->flags = flags;
    r->tool = tool;
    r->spindle = spindle;
    if (coolant) Bits512_Set(&r->outputs, 1, true);
    const double start[4] = {1, 2, -1, 0};
    std::memcpy(r->start, start, sizeof start);
    std::memcpy(r->current, start, sizeof start);
    r->target.coords[0] = 3;
    r->target.coords[1] = 4;
    // Bit 4 (Z) is added to the target mask only, while axisMask keeps the line's own axes. With
    // lineMask 3 the sequence lifts Z and then moves X and Y; with 0 it only lifts Z.
    r->target.mask = static_cast<std::uint8_t>(lineMask | 4);
    r->axisMask = lineMask;
    return nc_block_new_object(4, 0, r, &tvx_ctl_tool_insert_sequence);
  }
};

TEST_F(TvxCtlToolChangeTest, ManualChangeSwitchesCoolantAndSpindleAroundThePromptAndRestoresSoftLimits) {
  // Reappears as the feed of the closing X and Y move.
  c_.ctx->feed = 12;
  const std::vector<std::string> expected = {
      "soft limits off",
      "15: output 1",
      "16: state 0",
      "4: from (1 2 -1 0) to (1 2 0 0) mode 2 mask 4",
      "44: flags 2 display 1 text \"\\bInsert Tool 2 now (Half-inch end mill)\"",
      "16: state 1",
      "14: output 1",
      "3: from (1 2 0 0) to (3 4 0 0) mode 0 mask 3 feed 12 flags 0",
      "soft limits on",
  };
  EXPECT_EQ(RunGenerator(ToolChange(kNcToolChangeToolGiven, 2, 1, true, 3)), expected);
  EXPECT_DOUBLE_EQ(c_.ctx->programPos[0], 3.0);
  // Z ends at the lifted height 0, not back at the starting -1.
  EXPECT_DOUBLE_EQ(c_.ctx->programPos[2], 0.0);
}

TEST_F(TvxCtlToolChangeTest, PromptsByMarkerAndToolAndLeaveAnOverrideThatWasSetAlone) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    int tool;
    int overrideSet;
    std::vector<std::string> expected;
  };
  const std::string up = "4: from (1 2 -1 0) to (1 2 0 0) mode 2 mask 4";
  const Case cases[] = {
      {"reference tool (Q 1234, T 0): the sequence ends at the prompt",
       kNcToolChangeMarker | kNcToolChangeToolGiven, 0, 0,
       {"soft limits off", up, "soft limits on", "44: flags 2 display 1 text \"\\bInsert the Reference Tool now\""}},
      {"tool by marker", kNcToolChangeMarker | kNcToolChangeToolGiven, 5, 0,
       {"soft limits off", up, "soft limits on", "44: flags 2 display 1 text \"\\bInsert Tool 5 now\""}},
      // The removal marker's own flag must not read as soft limits switched by the sequence.
      {"removal (Q 4321) with the override already set", kNcToolChangeMarker | kNcToolChangeMarkerRemove, 0, 1,
       {up, "44: flags 2 display 1 text \"\\bRemove the Tool from the spindle now\""}},
      {"no T, no X or Y, override set", 0, 0, 1, {up, "44: flags 2 display 1 text \"\\bInsert the correct Tool now\""}},
  };
  for (const Case& c : cases) {
    // With 0 the sequence brackets its Z move with soft limits off and on; with 1 neither may
    // appear, or the sequence would end an override it did not set.
    core_.softLimitOverride.store(c.overrideSet);
    EXPECT_EQ(RunGenerator(ToolChange(c.flags, c.tool, 0, false, 0)), c.expected) << c.name;
  }
}

TEST_F(TvxCtlToolChangeTest, TheInsertGeneratorIsTheRealControllersAndTheSimulationKeepsItsOwn) {
  NcContext* ctx = c_.ctx;
  nc_ctx_load_from_core(ctx, &core_);
  EXPECT_EQ(ctx->toolInsert, &tvx_ctl_tool_insert_sequence);
  EXPECT_EQ(ctx->rigidTap, &tvx_ctl_rigid_tap);

  (*core_.handlers)[kNcToolInsert] = nullptr;
  // With both core entries cleared, the load falls back to the interpreter's own generator for the
  // insert, but tapping has no substitute and stays null.
  core_.rigidTap = nullptr;
  nc_ctx_load_from_core(ctx, &core_);
  EXPECT_EQ(ctx->toolInsert, &nc_toolchange_generator);
  EXPECT_EQ(ctx->rigidTap, nullptr);
}

TEST_F(TvxCtlToolChangeTest, TheCommandedSpindleAngleIsCopiedAtRunStartWhenTheSpindleIsReferenced) {
  // A quarter turn, which the context holds as 0.25 * 360 = 90 degrees.
  services_.spindle->angle = 0.25;
  core_.spindleFlags = 0x40000;
  nc_ctx_load_from_core(c_.ctx, &core_);
  EXPECT_DOUBLE_EQ(c_.ctx->spindleAngle, 90.0);
  core_.spindleFlags = 0;
  // Clears the 90 left by the first load, so that a copy made without the reference flag would
  // show.
  c_.ctx->spindleAngle = 0;
  nc_ctx_load_from_core(c_.ctx, &core_);
  EXPECT_DOUBLE_EQ(c_.ctx->spindleAngle, 0.0);
}

class TvxCtlAtcCommandTest : public TvxCtlToolChangeTest {
 protected:
  void SetUp() override {
    TvxCtlToolChangeTest::SetUp();
    core_.atc = reinterpret_cast<CATC*>(&tooling_);  // only handed back to the tooling stand-in
  }
  // Hides the base class's Node, hence the qualified call to reach it.
  CtlMotionNode& Node(int command, int value) { return TvxCtlSequenceTest::Node(tvx_ctl_new_atc_command(command, value)); }
};

TEST_F(TvxCtlAtcCommandTest, EachCommandSendsItsOperationAndClearsThePendingError) {
  struct Case {
    int command;
    int value;
    const char* sent;  // null: nothing sent
  };
  const Case cases[] = {
      {0, 7, "SendStationCommand25(7)"}, {1, 3, "SendStationCommand26(3)"}, {2, 0, nullptr},
      {3, 0, "SendSimpleCommand27"},     {4, 0, "SendSimpleCommand28"},     {5, 0, "SendSimpleCommand14"},
      {6, 0, "SendSimpleCommand29"},     {7, 1, "SendSimpleCommand19"},     {7, 0, "SendSimpleCommand18"},
      {8, 0, "SendSimpleCommand40"},     {9, 0, "SendSimpleCommand22"},     {12, 0, nullptr},
  };
  for (const Case& c : cases) {
    tooling_.changer.sent.clear();
    // A leftover error from before the command: sending must clear it, and it must not stop the
    // run.
    tooling_.changer.pendingError = 9;
    CtlMotionNode& node = Node(c.command, c.value);
    EXPECT_EQ(Phase(node, 4), 1);
    // Phase 4 sets flag 0x4 for commands 0 to 9 only; the unknown command 12 passes through
    // without it.
    EXPECT_EQ(node.flags & 0x4u, c.command <= 9 ? 0x4u : 0u) << "command " << c.command;
    EXPECT_EQ(Phase(node, 5), 1);
    std::vector<std::string> expected;
    if (c.sent != nullptr) expected.push_back(c.sent);
    // The wait, command 2, leaves the pending error alone because that error is what it reports
    // when it finishes. Command 12 sends nothing but still clears it.
    if (c.command != 2) expected.push_back("SetPendingError(0)");
    EXPECT_EQ(tooling_.changer.sent, expected) << "command " << c.command;
    // Phase 2 returns 1 when the node is done. Only the wait returns 0 here, as its input has not
    // come on.
    EXPECT_EQ(Phase(node, 2), c.command == 2 ? 0 : 1) << "command " << c.command;
    EXPECT_EQ(ctl_status_code(&core_), 0);
  }
}

TEST_F(TvxCtlAtcCommandTest, FailuresAndPendingErrorsStopTheRunWithStatus53) {
  // A send that fails.
  tooling_.changer.results["SendSimpleCommand22"] = 4;
  // The phase returns 1 even though the send failed: the failure is told by the status code alone.
  // The pending error is not cleared after a failed send.
  EXPECT_EQ(Phase(Node(9, 0), 5), 1);
  EXPECT_EQ(ctl_status_code(&core_), 53);
  EXPECT_EQ(tooling_.changer.sent, (std::vector<std::string>{"SendSimpleCommand22"}));

  // The wait: done when input 193 comes on; an error the changer kept then stops the run.
  ctl_set_status_code(&core_, 0);
  CtlMotionNode& wait = Node(2, 3000);
  EXPECT_EQ(Phase(wait, 1), 1);
  EXPECT_EQ(shell_.messages.back(), "Waiting for Tool Changer...");
  // Still waiting, so the pending error is set only after this poll and is met together with the
  // input.
  EXPECT_EQ(Phase(wait, 2), 0);
  tooling_.changer.pendingError = 2;
  SetInput(193, true);
  EXPECT_EQ(Phase(wait, 2), 1);
  EXPECT_EQ(ctl_status_code(&core_), 53);
  EXPECT_EQ(tooling_.changer.pendingError, 0) << "the error is taken";
  // Phase 3 takes the waiting message off again.
  EXPECT_EQ(Phase(wait, 3), 1);
  EXPECT_EQ(shell_.messages.back(), "");

  // Without a serial changer nothing can be sent.
  ctl_set_status_code(&core_, 0);
  tooling_.present = false;
  EXPECT_EQ(Phase(Node(3, 0), 5), 1);
  EXPECT_EQ(ctl_status_code(&core_), 53);
  EXPECT_EQ(tvx_ctl_get_atc_station_count(), 0);

  // Only the real controller sends.
  ctl_set_status_code(&core_, 0);
  tooling_.present = true;
  tooling_.changer.sent.clear();
  core_.controllerKind = 1;
  EXPECT_EQ(Phase(Node(3, 0), 5), 1);
  EXPECT_TRUE(tooling_.changer.sent.empty());
  core_.controllerKind = kCtlKindReal;
}

TEST_F(TvxCtlAtcCommandTest, SpindleOffsetsInDegrees) {
  services_.spindle->orientOffsets[0] = 0.25;
  services_.spindle->orientOffsets[1] = 0.5;
  services_.spindle->orientOffsets[3] = 0.125;
  // Entries 0 and 1 are plain fractions of a turn times 360. Entry 3 expects 135, which is 90 more
  // than the 45 that 0.125 of a turn gives by itself. Index 4 and the negative index below give 0.
  const double expected[] = {90, 180, 0, 135, 0};
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(tvx_ctl_get_spindle_offset_deg(&Tvx(), i), expected[i]) << i;
  EXPECT_DOUBLE_EQ(tvx_ctl_get_spindle_offset_deg(&Tvx(), -1), 0.0);
}

class TvxCtlRigidTapTest : public TvxCtlToolChangeTest {
 protected:
  // A tapping cycle at R 0.1 down to `bottom`: feed 0.05 per turn (feed mode 1).
  std::vector<std::string> Tap(double bottom, bool peck, double peckValue = 0) {
    NcContext* ctx = c_.ctx;
    ctx->cycleR = 0.1;
    ctx->cycleDepthZ = bottom;
    ctx->cycleInitialZ = 1.0;
    // The peck value counts only with its flag, so cycleQ can be set in both cases.
    ctx->cycleFlags = kNcCycR | kNcCycDepthZ | (peck ? kNcCycQ : 0);
    ctx->cycleQ = peckValue;
    ctx->feedMode = 1;
    ctx->spindleSpeed = 600;
    ctx->rigidTap = &tvx_ctl_rigid_tap;
    NcAxisPos hole{};
    NcBlock* cycle = nc_block_new_cycle(13, 1, &hole, nullptr, 1, 0, 0.05);
    // The cycle block becomes the object of a generator block, whose nc_cycle_step emits the
    // tapping sequence; 0.05 is the feed that turns up as the axis ratio.
    NcBlock* gen = nc_block_new_object(3, 0, cycle, &nc_cycle_step);
    return RunGenerator(gen);
  }
};

// The depth from 0.1 to -0.4 is 0.5, and at 0.05 per turn that is 10 turns or 3600 degrees; angle
// 0 brings the tap back to R. The running spindle is stopped first and restarted last, with servo
// mode (69) switched on and off in between.
TEST_F(TvxCtlRigidTapTest, OnePassWithoutAPeckValue) {
  c_.ctx->spindleState = 1;
  const std::vector<std::string> expected = {
      "16: state 0",
      "4: from (0 0 0 0) to (0 0 0.1 0) mode 2 mask 4",
      "72: value 0",
      "69: value 1",
      "67: value 0",
      "71: on 1 axis 2 ratio 0.05",
      "73: axis 2 angle 3600 to -0.4 rate 600",
      "73: axis 2 angle 0 to 0.1 rate 600",
      "71: on 0 axis 2 ratio 0",
      "69: value 0",
      "4: from (0 0 0.1 0) to (0 0 1 0) mode 2 mask 4",
      "16: state 1",
  };
  EXPECT_EQ(Tap(-0.4, false), expected);
  // The homed mark outlives the cycle; when it is already set, as in the peck test, block 68 takes
  // the place of 67.
  EXPECT_EQ(c_.ctx->spindleHomed, 1);
}

// The peck value 4 acts as turns: 4 * 360 = 1440 degrees and 4 * 0.05 = 0.2 of depth, from 0.1 to
// -0.1. The second peck reaches 2880 degrees at -0.3. A third full one would pass the bottom, so
// it is cut to 3600 at -0.4. Angles count from the R plane, not from the previous peck.
TEST_F(TvxCtlRigidTapTest, PecksGoBackToTheRPlaneUntilTheBottomIsReached) {
  c_.ctx->spindleServo = 1;  // already in servo mode: no switching
  c_.ctx->spindleHomed = 1;
  // Becomes the rate of the orienting block 68, separate from the tapping rate 600 taken from the
  // spindle speed.
  services_.spindle->orientRate = 30;
  const std::vector<std::string> expected = {
      "4: from (0 0 0 0) to (0 0 0.1 0) mode 2 mask 4",
      "68: angle 0 rate 30",
      "71: on 1 axis 2 ratio 0.05",
      "73: axis 2 angle 1440 to -0.1 rate 600",
      "73: axis 2 angle 0 to 0.1 rate 600",
      "73: axis 2 angle 2880 to -0.3 rate 600",
      "73: axis 2 angle 0 to 0.1 rate 600",
      "73: axis 2 angle 3600 to -0.4 rate 600",
      "73: axis 2 angle 0 to 0.1 rate 600",
      "71: on 0 axis 2 ratio 0",
      "4: from (0 0 0.1 0) to (0 0 1 0) mode 2 mask 4",
  };
  EXPECT_EQ(Tap(-0.4, true, 4), expected);
}

TEST_F(TvxCtlRigidTapTest, RefusedWithoutAServoSpindleAndWithTheBottomNotBelowR) {
  // A bottom equal to R already counts as not below it. The error block is the whole output, so no
  // axis moves before the refusal.
  EXPECT_EQ(Tap(0.1, false), (std::vector<std::string>{"45: code 1059 text \"Error: Bottom of the hole not below the "
                                                        "top of the hole.\""}));
  services_.spindle->usesAxis = 0;
  // The depth is valid here, which leaves the spindle without a servo axis as the only reason to
  // refuse.
  EXPECT_EQ(Tap(-0.4, false), (std::vector<std::string>{"45: code 1058 text \"Error: Tapping Cycle Not Supported\""}));
}

}  // namespace
}  // namespace veld::testing
