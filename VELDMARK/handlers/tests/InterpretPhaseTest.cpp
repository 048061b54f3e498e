// What the default handlers do at interpretation time, seen on the blocks that reach the core.
#include <cmath>

#include "InterpretFixture.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/testing/CtlFakes.h"

namespace veld::handlertest {
namespace {

// What a test compares of a rapid move: the axes it names, one bit each (1 is X, 4 is Z, 5 both),
// and its X and Z targets.
struct Rapid {
  uint8_t mask;
  double x;
  double z;
};

std::vector<Rapid> Rapids(const std::vector<const NcBlock*>& blocks) {
  std::vector<Rapid> out;
  for (const NcBlock* b : blocks) {
    // Keeps the four axis bits and leaves out any others in the mask.
    out.push_back({static_cast<uint8_t>(b->rapidMove.target.mask & 0xF),
                   b->rapidMove.target.coords[0], b->rapidMove.target.coords[2]});
  }
  return out;
}

// Compares the rapids that reach the core with a list in the order they must run. Z goes up before
// the other axes move and down after them, so the tool crosses at the greater height. From X0 Z5
// to X10 Z0 the result is X10 at Z5, then Z0 alone.
TEST_F(InterpretTest, RapidsMovingZWithOtherAxesRunZUpFirstAndZDownLast) {
  struct Case {
    const char* name;
    bool split;
    std::vector<std::string> program;
    std::vector<Rapid> rapids;
  };
  const Case cases[] = {
      {"rising: Z alone first, then X at the new height",
       true, {"G90 G0 X10 Z5"}, {{4, 0, 5}, {1, 10, 5}}},
      {"falling: X at the old height first, then Z alone",
       true, {"G90 G0 Z5", "G0 X10 Z0"}, {{4, 0, 5}, {1, 10, 5}, {4, 10, 0}}},
      {"without the split option the move stays whole",
       false, {"G90 G0 X10 Z5"}, {{5, 10, 5}}},
      {"Z alone is not split", true, {"G90 G0 Z5"}, {{4, 0, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    core.statusWord.store(c.split ? kStSplitRapids : 0);
    Run(c.program);
    const std::vector<Rapid> got = Rapids(OfType(kNcRapidMove));
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(got.size(), c.rapids.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].mask, c.rapids[i].mask) << "rapid " << i;
      // X is compared only where the move names it; Z is compared each time, because the move of X
      // alone must carry the height it runs at.
      if (got[i].mask & 1) {
        EXPECT_DOUBLE_EQ(got[i].x, c.rapids[i].x) << "rapid " << i;
      }
      EXPECT_DOUBLE_EQ(got[i].z, c.rapids[i].z) << "rapid " << i;
    }
  }
}

// Pairs each block that is dropped with one of the same type that passes, so that a handler
// dropping everything would fail too.
TEST_F(InterpretTest, BlocksThatWouldDoNothingNeverReachTheCore) {
  // Bits count from 0 and program numbers from 1: input bit 2 is H3, output bit 4 is H5.
  Bits512_Set(&core.validInputs, 2, true);
  Bits512_Set(&core.validOutputs, 4, true);
  struct Case {
    const char* name;
    std::vector<std::string> program;
    int type;
    size_t count;
  };
  const Case cases[] = {
      {"a feed move to where it starts", {"G90 G1 X0 Y0 F10"}, kNcFeedMove, 0},
      {"a feed move that moves", {"G90 G1 X1 F10"}, kNcFeedMove, 1},
      {"a wait for an input that is not configured", {"M66 H5"}, kNcWaitInputOn, 0},
      {"a wait for a configured input", {"M66 H3"}, kNcWaitInputOn, 1},
      {"an output that is not configured", {"M62 H2"}, kNcOutputOn, 0},
      {"a configured output", {"M62 H5"}, kNcOutputOn, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Run(c.program);
    EXPECT_EQ(OfType(c.type).size(), c.count);
    // The rest of the program must survive the dropped block; the end block arrives although no
    // line asks for it.
    EXPECT_EQ(OfType(kNcEndOfProgram).size(), 1u);
  }
}

// Of six switches only the one for H5 passes. H2 is switched three times and H3 twice, yet each is
// told once, with the number counted from 0: H2 is output 1.
TEST_F(InterpretTest, AnOutputTheMachineHasNotGotIsToldOnceARunAndLeavesTheProgram) {
  Bits512_Set(&core.validOutputs, 4, true);
  test::FakeShell shell;
  ctl_set_shell(&shell);
  // Outputs 1 and 2 are not the machine's: each is told the first time, whether on or off.
  Run({"M62 H2", "M63 H2", "M62 H5", "M63 H3", "M62 H3", "M62 H2"});
  // The shell is a local of the test, so the core must let go of it before it ends.
  ctl_set_shell(nullptr);
  EXPECT_EQ(OfType(kNcOutputOn).size(), 1u);
  EXPECT_EQ(OfType(kNcOutputOff).size(), 0u);
  const std::vector<std::string> told = {
      "Output 1 is not on this machine: the program's switching of it does nothing",
      "Output 2 is not on this machine: the program's switching of it does nothing"};
  EXPECT_EQ(shell.messages, told);
}

// A skip move on an input the machine has not got does not move: the next move starts where the
// one before it ended, and the operator is told once which input it is.
TEST_F(InterpretTest, ASkipMoveOnAnInputTheMachineHasNotGotLeavesThePositionWhereItWas) {
  // Only bit 2, input #3, is there. The skip moves below watch #5, or #32 where no H is given.
  Bits512_Set(&core.validInputs, 2, true);
  test::FakeShell shell;
  ctl_set_shell(&shell);
  // Three skip moves between three rapids; two of them watch the same input and give a single
  // message.
  Run({"G90 G0 X0.1", "G31 X1 F10", "G0 Y-0.5", "G31 X2 Y1 F10", "G31 X4 H5 F10", "G0 Z1"});
  ctl_set_shell(nullptr);
  EXPECT_EQ(OfType(kNcSkipMove).size(), 0u);
  const std::vector<const NcBlock*> rapids = OfType(kNcRapidMove);
  ASSERT_EQ(rapids.size(), 3u);
  // The second rapid starts at X0.1, where the first one ended, and not at the X1 of the dropped
  // skip move.
  EXPECT_DOUBLE_EQ(rapids[1]->rapidMove.start[0], 0.1);
  EXPECT_DOUBLE_EQ(rapids[2]->rapidMove.start[0], 0.1);
  EXPECT_DOUBLE_EQ(rapids[2]->rapidMove.start[1], -0.5);
  // The interpreter's own position must agree with the blocks: 0.1, -0.5 and 1, with nothing of
  // X1, X2, Y1 or X4.
  const double* end = nc_ctx_program_pos(ctx);
  EXPECT_DOUBLE_EQ(end[0], 0.1);
  EXPECT_DOUBLE_EQ(end[1], -0.5);
  EXPECT_DOUBLE_EQ(end[2], 1.0);
  const std::vector<std::string> told = {
      "Input #32 is not on this machine: the program's skip moves (G31) on it are left out",
      "Input #5 is not on this machine: the program's skip moves (G31) on it are left out"};
  EXPECT_EQ(shell.messages, told);
}

// Calls the skip handler directly on a block in the produced list, once with an input the machine
// has and once without.
TEST_F(InterpretTest, SkipMovesWatchOnlyConfiguredInputsAndHoldTheInterpreter) {
  Bits512_Set(&core.validInputs, 2, true);
  for (int input : {2, 4}) {
    SCOPED_TRACE(input);
    // Clears the hold the first case leaves; otherwise the second would appear to hold as well.
    core.statusWord.store(0);
    NcAxisPos target{};
    target.coords[0] = 1;
    target.mask = 1;
    const double start[4] = {0, 0, 0, 0};
    NcBlock* skip = nc_block_new_skip_move(&target, start, 10, input, 1, 0, 0, nullptr);
    // The handler looks for the block in this list when it has to drop it.
    nc_block_list_push_back(obj.produced, skip);
    nc_default_type_handler(kNcSkipMove)(&obj, skip, kPhaseInterpret);
    const bool configured = input == 2;
    EXPECT_EQ(nc_block_list_contains(obj.produced, skip), configured);
    EXPECT_EQ((ctl_status(&core) & kStWaitAnswer) != 0, configured);
    if (configured) {
      // A block that stayed is still in the list and is freed here; the dropped one must not be
      // touched again.
      nc_block_list_remove(obj.produced, skip);
      nc_block_free(skip);
    }
  }
}

// The line names X, Y and Z, but only X leaves the origin, so the mask shrinks from 7 to 1.
TEST_F(InterpretTest, MovesTrimTheAxesThatStayPut) {
  Run({"G90 G1 X1 Y0 Z0 F10"});
  const std::vector<const NcBlock*> moves = OfType(kNcFeedMove);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0]->feedMove.target.mask & 0xF, 1);
}

// A command that cannot be carried out is replaced by a stop with its code and text. The sizes
// tested lie on both sides of the range: 40 and 0 fail, 8 passes.
TEST_F(InterpretTest, SetDataStopsBeforeCommandsItCannotCarryOut) {
  struct Case {
    const char* name;
    const char* line;
    int code;  // 0: the block passes
    const char* text;
  };
  const Case cases[] = {
      {"precalc size too large", "G10 L0 P40", 1,
       "Invalid P-code.   It must be between 1 and 32 inclusive"},
      {"precalc size zero", "G10 L0 P0", 1,
       "Invalid P-code.   It must be between 1 and 32 inclusive"},
      {"precalc size in range", "G10 L0 P8", 0, ""},
      {"H2 without R", "G10 L5 H2 P1", 1054, "Unknown or incomplete Set Data command"},
      {"unknown L", "G10 L7 H1 P1", 1054, "Unknown or incomplete Set Data command"},
      {"H1 with P", "G10 L5 H1 P1", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    // The move after the command shows whether the run went on or stopped.
    Run({c.line, "G1 X1 F10"});
    const std::vector<const NcBlock*> stops = OfType(kNcError);
    if (c.code == 0) {
      EXPECT_TRUE(stops.empty());
      EXPECT_EQ(OfType(kNcSetData).size(), 1u);
      // Accepted commands are finished here; the checks below are for stops.
      continue;
    }
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0]->error.code, c.code);
    EXPECT_STREQ(stops[0]->error.text, c.text);
    // The run stops there: the command itself and what follows it never reach the core.
    EXPECT_TRUE(OfType(kNcSetData).empty());
    EXPECT_TRUE(OfType(kNcFeedMove).empty());
  }
}

// Both commands act while they are read, so their effect is visible without any execution phase.
TEST_F(InterpretTest, SetDataSizesTheCompensationLookAheadAndAllowsSlowFeeds) {
  Run({"G10 L0 P8", "G10 L5 H4"});
  EXPECT_EQ(comp_lookahead(), 8);
  EXPECT_NE(ctx->options & kNcOptSlowFeeds, 0u);
  // The look-ahead is not kept in the fixture, so it is put back to 1; later tests would otherwise
  // run with 8.
  comp_set_lookahead(1);
}

// The limit is 5 when the run takes its copy and 50 afterwards. X6 must still stop, which it would
// not do if the check read the core's present value.
TEST_F(InterpretTest, MovesLeavingTheSoftLimitBoxStopBeforeTheyRun) {
  core.axes[0].softLimPos = 5;
  Restart();  // the run takes its copy of the limits
  core.axes[0].softLimPos = 50;  // a change during the run does not count
  core.statusWord.store(kStSoftLimits);
  // The check also needs the machine to be homed and the status bit above to be set.
  ctx->options |= kNcOptHomed;
  Run({"G90 G1 X3 F10", "G1 X6", "G1 X1"});
  const std::vector<const NcBlock*> stops = OfType(kNcError);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0]->error.code, 25);
  EXPECT_STREQ(stops[0]->error.text,
               "Motion Exceeds Soft Limits!\nCorrect program, or change or disable Soft Limits.");
  // The stop carries the move it replaced, so the core can still tell which one it was.
  ASSERT_NE(stops[0]->error.nested, nullptr);
  EXPECT_EQ(stops[0]->error.nested->type, kNcFeedMove);
  EXPECT_EQ(OfType(kNcFeedMove).size(), 1u);  // only the move to X3 runs
}

// Takes away one condition at a time with a move to X6 past a limit of 5; each alone must be
// enough to let the move pass.
TEST_F(InterpretTest, SoftLimitsAreNotCheckedUnlessHomedEnabledAndNotOverridden) {
  core.axes[0].softLimPos = 5;
  struct Case {
    const char* name;
    uint32_t status;
    bool homed;
    int override;
  };
  const Case cases[] = {
      {"not homed", kStSoftLimits, false, 0},
      {"soft limits off", 0, true, 0},
      {"overridden by a tool change", kStSoftLimits, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    core.statusWord.store(c.status);
    // The bit is set or cleared explicitly because the context lives on from case to case.
    ctx->options = c.homed ? (ctx->options | kNcOptHomed) : (ctx->options & ~kNcOptHomed);
    core.softLimitOverride.store(c.override);
    Run({"G90 G1 X6 F10"});
    EXPECT_TRUE(OfType(kNcError).empty());
    EXPECT_EQ(OfType(kNcFeedMove).size(), 1u);
  }
}

// The fourth-axis feed adjustment, on a block at the head of the produced list.
class FourthAxisFeedTest : public InterpretTest {
 protected:
  // Builds a feed move from the origin, runs only the interpretation phase on it and returns the
  // feed it then has. The block goes into the produced list for the call and is taken out and
  // freed afterwards, so nothing is left for the fixture to free.
  double Adjusted(const double target[4], uint8_t mask, double feed) {
    core.axisCount = 4;
    nc_ctx_set_axis_count(ctx, 4);
    NcAxisPos pos{};
    for (int a = 0; a < 4; ++a) pos.coords[a] = target[a];
    pos.mask = mask;
    const double start[4] = {0, 0, 0, 0};
    NcBlock* b = nc_block_new_feed_move(&pos, feed, start, 0);
    nc_block_list_push_back(obj.produced, b);
    nc_default_type_handler(kNcFeedMove)(&obj, b, kPhaseInterpret);
    const double result = b->feedMove.feed;
    nc_block_list_remove(obj.produced, b);
    nc_block_free(b);
    return result;
  }
};

// The feed is raised so that the linear part alone still runs at the programmed rate.
TEST_F(FourthAxisFeedTest, LinearAxesKeepTheProgrammedFeedWhileTheRotaryAxisTurns) {
  modal->bits |= 0x2;
  ctx->partRadius = 2;
  core.rotaryFactor = 1;
  // 3 along X with 90 degrees on a radius of 2: pi along the surface.
  const double target[4] = {3, 0, 0, 90};
  // The whole path is sqrt(9 + pi * pi), about 4.34, against 3 along X. Scaled by that ratio, 10
  // becomes about 14.48, and X still needs 3 / 10 of a minute.
  const double expected = 10 * std::sqrt(9 + M_PI * M_PI) / 3;
  EXPECT_NEAR(Adjusted(target, 0x9, 10), expected, 1e-9);
}

// Here the linear distance is 0, and the ratio used for mixed moves would divide by it; the feed
// must come back unchanged and finite.
TEST_F(FourthAxisFeedTest, AMoveOfTheRotaryAxisAloneKeepsItsFeed) {
  modal->bits |= 0x2;
  ctx->partRadius = 2;
  const double target[4] = {0, 0, 0, 90};
  const double feed = Adjusted(target, 0x8, 10);
  EXPECT_TRUE(std::isfinite(feed));
  EXPECT_DOUBLE_EQ(feed, 10);
}

// The feed is given as moves per minute: 3 along X and 4 along Y make 5, and 2 such moves in a
// minute make a rate of 10.
TEST_F(FourthAxisFeedTest, InverseTimeFeedsBecomeARate) {
  ctx->feedMode = 1;
  const double target[4] = {3, 4, 0, 0};
  EXPECT_NEAR(Adjusted(target, 0x3, 2), 10, 1e-9);
}

}  // namespace
}  // namespace veld::handlertest

namespace veld::handlertest {
namespace {

// The X targets of the feed moves that reach the core (Y for moves of Y alone).
std::vector<double> FeedTargets(const std::vector<const NcBlock*>& moves) {
  std::vector<double> out;
  for (const NcBlock* b : moves) {
    const NcAxisPos& t = b->feedMove.target;
    // Adding 100 keeps the two axes apart in one list: X1 gives 1, Y1 gives 101.
    out.push_back(t.mask & 1 ? t.coords[0] : 100 + t.coords[1]);
  }
  return out;
}

// Reads the order of the lines from the targets of the feed moves. In the program called twice,
// G91 adds 1 on each pass, giving 1 and 2, before G90 makes X5 absolute again; three passes of the
// repeated program give 1, 2 and 3.
TEST_F(InterpretTest, FlowBlocksSteerWhichLinesAreReadNext) {
  struct Case {
    const char* name;
    std::vector<std::string> program;
    std::vector<double> targets;  // X of each feed move; 100 + Y for a move of Y
  };
  const Case cases[] = {
      {"a jump skips the lines before its target",
       {"G90 G1 X1 F10", "M99 P20", "G1 X2", "N20 G1 X3"}, {1, 3}},
      {"a sub-program runs where it is called and returns after the call",
       {"G90 G1 X1 F10", "M98 P100", "G1 X2", "M2", "O100", "G1 Y1", "M99"}, {1, 101, 2}},
      {"a sub-program called twice runs twice",
       {"G90 M98 P7 L2", "G1 X5 F10", "M2", "O7", "G91 G1 X1 F10", "G90", "M99"}, {1, 2, 5}},
      {"the program repeats as often as asked", {"G91 G1 X1 F10", "M47 L3"}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    // The scan reads the text before Run sets it, so the lines have to be in place already.
    text.lines = c.program;
    // Forgets the sub-programs of the case before, so that the scan finds only those of this
    // program.
    nc_sub_reset(&obj);
    ASSERT_EQ(nc_sub_scan_program(&core), 0);
    Run(c.program);
    EXPECT_EQ(FeedTargets(OfType(kNcFeedMove)), c.targets);
    // A jump or call whose target was missing would leave a code here.
    EXPECT_EQ(ctl_status_code(&core), 0);
  }
}

// No line has the number 55, so the jump fails while the program is read, and the code reaches the
// core without any block being executed.
TEST_F(InterpretTest, AJumpToASequenceNumberThatIsNotThereStopsTheRun) {
  Run({"M99 P55", "G1 X1 F10"});
  EXPECT_EQ(ctl_status_code(&core), kCtlGotoNotFound);
}

}  // namespace
}  // namespace veld::handlertest
