// Moves outside a program, the spindle output's checks, the run start and the power-on questions
// of the real controller.

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "TvxCtlFixture.h"
#include "VELDMARK/controller/CommandQueue.h"
#include "VELDMARK/controller/ControllerHost.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/realctl/TvxCtlHandlers.h"

namespace veld::testing {
namespace {

// Drives the real controller's driver slots outside a running program: moves to a point, jogs, the
// spindle output, the run start and end, and the poll that checks the rotary axis. Each slot is
// called through core_.driver, and the test then looks at what it left in the manager, the core,
// the shell or the recorded message boxes. The move tests run no service pass, so their records
// stay queued until TakeMoves pops them. Only the last test starts the service thread.
class TvxCtlImmediateTest : public TvxCtlTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Install(), 1);
    // Both tables must exist before tvx_ctl_install_handlers fills them in, and Install must have
    // run first because it creates the axes written below.
    core_.handlers = std::make_unique<CtlHandlerTable>();
    core_.expanders = std::make_unique<CtlExpandTable>();
    tvx_ctl_install_handlers(&core_);
    ASSERT_TRUE(ctl_node_pool_create(&core_));
    core_.feeds.minDist = 0.0001;
    core_.feeds.rapidFeed = 300;
    core_.feeds.linearFeed = 40;
    for (int i = 0; i < 3; ++i) {
      core_.axes[i].softLimNeg = -20;
      core_.axes[i].softLimPos = 20;
      core_.axes[i].stroke = 40;
    }
    // Machine on and outputs permitted.
    SetInput(119, true);
    SetInput(34, true);
  }
  void TearDown() override { ctl_node_pool_destroy(&core_); }
  // The motion records queued in the manager, oldest first (taken off the queue).
  std::vector<MoveProfileRecord> TakeMoves() {
    // Records are copied out, so the result does not depend on a queue entry once the next one is
    // popped. Entries that are not motions are dropped, and an empty queue ends the loop.
    std::vector<MoveProfileRecord> out;
    while (QueueEntry* e = Tvx().Queue().Pop()) {
      if (e->kind == kQueueMotion && e->record != nullptr) out.push_back(*e->record);
    }
    return out;
  }
};

TEST_F(TvxCtlImmediateTest, MovesToAPointQueueOneRecordAndGiveTheNodeBack) {
  // Free counts from before the moves; the same counts afterwards show that no node or block
  // leaked.
  const int freeNodes = ctl_node_free_count();
  const int freeBlocks = nc_block_free_count();
  const double to[4] = {10, 0, -5, 0};
  double feed = 50;
  ASSERT_EQ(ctl_slot<kSlotFeedTo>(core_.driver)(&core_, to, &feed), 1);
  const double back[4] = {0, 0, -5, 0};
  ASSERT_EQ(ctl_slot<kSlotRapidTo>(core_.driver)(&core_, back), 1);

  const std::vector<MoveProfileRecord> moves = TakeMoves();
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].type, kMoveFeedLine);
  EXPECT_EQ(moves[0].line.axisMask, 0b101);  // Y stays: not part of the move
  EXPECT_FLOAT_EQ(moves[0].line.end[0], 10.0f);
  EXPECT_FLOAT_EQ(moves[0].line.end[2], -5.0f);
  EXPECT_FLOAT_EQ(moves[0].feed, 50.0f);
  EXPECT_EQ(moves[0].SegmentClass(), 4);  // outside a run nothing blends
  EXPECT_EQ(moves[1].type, kMoveRapidLine);
  // The first move left the core at (10, 0, -5), so only X differs from the new target and the
  // mask is bit 0 alone.
  EXPECT_EQ(moves[1].line.axisMask, 0b001);
  EXPECT_FLOAT_EQ(moves[1].feed, 300.0f);
  // Holds the axes of the latest move only: X, not the 0b101 of the move before it.
  EXPECT_EQ(Tvx().m_bAxesToStop, 0b001u);
  // The core's position advances as a move is queued, before any controller has made it; the next
  // move is measured from here.
  EXPECT_EQ(core_.currentPos[0], 0.0);
  EXPECT_EQ(core_.currentPos[2], -5.0);
  // Nodes and blocks went back.
  EXPECT_EQ(ctl_node_free_count(), freeNodes);
  EXPECT_EQ(nc_block_free_count(), freeBlocks);

  // A move shorter than the minimum distance queues nothing.
  const double same[4] = {0.00001, 0, -5, 0};
  // 0.00001 is below the minDist of 0.0001. The slot still answers 1: having nothing to move is
  // not a failure.
  EXPECT_EQ(ctl_slot<kSlotRapidTo>(core_.driver)(&core_, same), 1);
  EXPECT_TRUE(TakeMoves().empty());
}

TEST_F(TvxCtlImmediateTest, SoftLimitsShortenMovesOfAHomedMachine) {
  core_.statusWord.fetch_or(kStHomed | kStSoftLimits);
  const double beyond[4] = {30, 0, 0, 0};
  // A target of 30 is cut back to the limit at 20 rather than refused.
  ASSERT_EQ(ctl_slot<kSlotRapidTo>(core_.driver)(&core_, beyond), 1);
  std::vector<MoveProfileRecord> moves = TakeMoves();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_FLOAT_EQ(moves[0].line.end[0], 20.0f);
  // The shortened end is stored, not the 30 asked for; that is why repeating the call finds no
  // distance left.
  EXPECT_EQ(core_.currentPos[0], 20.0);

  // Already at the limit: nothing is left to move.
  ASSERT_EQ(ctl_slot<kSlotRapidTo>(core_.driver)(&core_, beyond), 1);
  EXPECT_TRUE(TakeMoves().empty());
}

TEST_F(TvxCtlImmediateTest, JogStepsAndContinuousJogs) {
  SetOutputBit(110, true);  // amplifiers on
  core_.jogStep = 0.5;
  const auto jog = ctl_slot<kSlotJogStart>(core_.driver);
  // The first mask picks the axes and the second those that go negative, so one record carries
  // both: X +0.5 and Y -0.5.
  ASSERT_EQ(jog(&core_, 0b011, 0b010), 1);  // X up, Y down
  std::vector<MoveProfileRecord> moves = TakeMoves();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_FLOAT_EQ(moves[0].line.end[0], 0.5f);
  EXPECT_FLOAT_EQ(moves[0].line.end[1], -0.5f);
  // Jogs take linearFeed (40), not the rapid feed of 300.
  EXPECT_FLOAT_EQ(moves[0].feed, 40.0f);

  core_.continuousJog = 1;
  ASSERT_EQ(jog(&core_, 0b100, 0), 1);
  moves = TakeMoves();
  ASSERT_EQ(moves.size(), 1u);
  // Z starts at 0 and the stroke is 40. The target lies past the soft limit at 20, but this test
  // sets neither kStHomed nor kStSoftLimits.
  EXPECT_FLOAT_EQ(moves[0].line.end[2], 40.0f);  // to the end of the stroke

  // Amplifiers that cannot be enabled: no move.
  SetOutputBit(110, false);
  EXPECT_EQ(jog(&core_, 0b001, 0), 0);
  EXPECT_TRUE(TakeMoves().empty());
}

TEST_F(TvxCtlImmediateTest, TheSpindleStartsOnlyAfterAFaultIsResetAndMayBeDisabledForTheProbe) {
  const auto setOutput = ctl_slot<kSlotSetOutput>(core_.driver);
  SetInput(2, true);  // the door locks at once
  // Input 126 signals the spindle fault. The shell's default answer is 0, so the start is refused
  // and the output stays off.
  SetInput(126, true);
  EXPECT_EQ(setOutput(&core_, 0, 1), 0);
  EXPECT_EQ(shell_.faultDialogs, 1);
  EXPECT_FALSE(Tvx().IsOutputOn(0));

  shell_.faultAnswer = 1;
  // A leftover status code, set to show that a successful reset clears it.
  ctl_set_status_code(&core_, 55);
  EXPECT_EQ(setOutput(&core_, 0, 1), 1);
  EXPECT_EQ(ctl_status_code(&core_), 0);
  EXPECT_TRUE(Tvx().IsOutputOn(0));
  // Off again, so that the next check of output 0 shows what the probe question did.
  Tvx().SetOutput(0, false);

  // A connected probe: the operator disables the spindle, asked once.
  SetInput(126, false);
  Tvx().m_iOptions |= 0x20;
  tvx_ctl_context(&core_)->probePresent = 1;
  ui_.AnswerMessageBox(IDYES);
  // The answer is 1 although the output stays off: disabling the spindle is the operator's choice,
  // not an error.
  EXPECT_EQ(setOutput(&core_, 0, 1), 1);
  EXPECT_NE(ctl_status(&core_) & kStSpindleDisabled, 0u);
  EXPECT_FALSE(Tvx().IsOutputOn(0));
  ASSERT_EQ(ui_.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui_.MessageBoxes()[0].buttons, MbButtons::YesNo);
  // With the flag cleared the spindle starts and the box count stays at 1: the answer is
  // remembered and the question not repeated.
  ctl_set_status_flag(&core_, kStSpindleDisabled, false);
  EXPECT_EQ(setOutput(&core_, 0, 1), 1);
  EXPECT_EQ(ui_.MessageBoxes().size(), 1u);
  EXPECT_TRUE(Tvx().IsOutputOn(0));
}

TEST_F(TvxCtlImmediateTest, RunStartChoosesTheSpindleExpansionAndChecksTheSpindleFault) {
  const auto runStart = ctl_slot<kSlotRunStart>(core_.driver);
  ASSERT_EQ(runStart(&core_), 1);
  EXPECT_EQ((*core_.expanders)[kNcSpindle], &tvx_ctl_spindle_expand);
  EXPECT_NE(Tvx().m_iMode & kTvxModeRunActive, 0);

  ctl_set_status_flag(&core_, kStSpindleDisabled, true);
  // The expansion is chosen afresh at each run start, so the entry set by the first start is taken
  // out again.
  ASSERT_EQ(runStart(&core_), 1);
  EXPECT_EQ((*core_.expanders)[kNcSpindle], nullptr);  // the interpreter's own (none here)

  // A spindle fault the operator does not reset refuses the start; a verify does not ask.
  SetInput(126, true);
  EXPECT_EQ(runStart(&core_), 0);
  EXPECT_EQ(shell_.faultDialogs, 1);
  // Input 126 is still on, yet the start succeeds and the dialog count stays at 1.
  core_.statusWord.fetch_or(kStVerify);
  EXPECT_EQ(runStart(&core_), 1);
  EXPECT_EQ(shell_.faultDialogs, 1);

  ctl_slot<kSlotRunEnd>(core_.driver)(&core_);
  EXPECT_EQ(Tvx().m_iMode & kTvxModeRunActive, 0);
}

TEST_F(TvxCtlImmediateTest, ARotaryAxisThatDisagreesWithTheSetupOffersToExit) {
  Tvx().m_bDetectRotaryAxis = 1;
  const auto poll = ctl_slot<kSlotPoll>(core_.driver);
  struct Case {
    const char* name;
    int axes;
    bool rotary;
    int answer;
    bool asked;
    bool exits;
  };
  const Case cases[] = {
      {"rotary axis on a 3-axis setup, exit", 3, true, IDYES, true, true},
      {"rotary axis on a 3-axis setup, stay", 3, true, IDNO, true, false},
      {"no rotary axis on a 4-axis setup", 4, false, IDYES, true, true},
      {"setup and machine agree", 4, true, IDYES, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core_.axisCount = static_cast<std::uint8_t>(c.axes);
    SetInput(35, c.rotary);
    // Clearing this bit makes the next poll treat the power as just switched on, so every case
    // runs the check again.
    core_.capabilities.fetch_and(~0x1000000u);  // power was off
    // The recorded lists grow over all the cases, so each case compares against its own starting
    // sizes.
    const std::size_t asked = ui_.MessageBoxes().size();
    const std::size_t posted = ui_.PostedMessages().size();
    ui_.AnswerMessageBox(c.answer);
    poll(&core_);
    ui_.RunPending();
    EXPECT_EQ(ui_.MessageBoxes().size() - asked, c.asked ? 1u : 0u);
    // The size test keeps an exit posted by an earlier case from counting here, and guards back()
    // against an empty list.
    const bool exits = ui_.PostedMessages().size() > posted && ui_.PostedMessages().back().wparam == kCmdAppExit;
    EXPECT_EQ(exits, c.exits);
  }
}

class CountingHost : public ControllerHost {
 public:
  void RegisterThread() override { ++registered; }
  // Atomic because the service thread increments it while the test thread reads it.
  std::atomic<int> registered{0};
};

TEST_F(TvxCtlImmediateTest, TheServiceThreadRegistersWithTheApplication) {
  CountingHost host;
  SetControllerHost(&host);
  ASSERT_TRUE(Tvx().StartServiceThread());
  // Real time, not the fixture's clock; the limit makes a thread that never registers fail the
  // test instead of hanging it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (host.registered.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  // The thread is stopped before the host is unregistered and goes out of scope, since it may
  // still call the host until then.
  Tvx().StopServiceThread();
  SetControllerHost(nullptr);
  EXPECT_EQ(host.registered.load(), 1);
}

}  // namespace
}  // namespace veld::testing
