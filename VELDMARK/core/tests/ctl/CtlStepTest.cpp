#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "VELDMARK/core/testing/CtlFakes.h"

namespace veld::test {
namespace {

NcBlock* FeedMove(double x) {
  NcAxisPos target{{x, 0, 0, 0}, 0, 0x1};
  return nc_block_new_feed_move(&target, 10, nullptr, 0);
}

// Program end as the interpreter's default handler does it: status 1 at look-ahead.
int EndHandler(void*, void* item, int phase) {
  if (phase == kPhasePrepare) static_cast<CtlMotionNode*>(item)->status = kCtlNormalStop;
  return 1;
}

class CtlStepTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(nc_block_free_count(), kNcBlockPoolSize); }
  FakeDriver driver;
  FakeInterpreter interp;
};

TEST_F(CtlStepTest, MotionLimitOfOneKeepsOneNodeAtTheControllerUntilItIsPolledDone) {
  SteppingCore s(driver, interp, 1, 512);
  for (int i = 0; i < 3; ++i) interp.blocks.push_back(FeedMove(i + 1));
  driver.pollActiveResult = 0;
  for (int i = 0; i < 6; ++i) {
    ASSERT_NE(ctl_step(&s.core), 0);
    EXPECT_LE(s.core.motionNodesOut.load(), 1);
  }
  ASSERT_EQ(driver.sent.size(), 1u);
  ASSERT_NE(s.core.activeNode, nullptr);
  EXPECT_EQ(s.core.activeNode, driver.sent[0]);

  driver.pollActiveResult = 1;
  ASSERT_NE(ctl_step(&s.core), 0);  // retires the first
  EXPECT_EQ(s.core.motionNodesOut.load(), 0);
  EXPECT_EQ(s.core.lastMotionType, kNcFeedMove);
  EXPECT_DOUBLE_EQ(s.core.lastMoveTarget[0], 1.0);
  ASSERT_NE(ctl_step(&s.core), 0);  // sends the second
  EXPECT_EQ(driver.sent.size(), 2u);
  EXPECT_EQ(s.core.motionNodesOut.load(), 1);
}

// With room for one node at the controller, a run sends the next node in the step after the one
// that retired the last; a verify run or an estimate, where nothing moves, prepares and sends it
// in the same step: a node takes one step, also when the interpreter needs a few calls for a
// block. Not while the block pool runs low, which the steps (and the run thread's wait) leave to
// the machine: then a node takes the steps of a run. Either way each node is retired before the
// next is sent, and the nodes go out in order.
TEST_F(CtlStepTest, ACheckRunSendsTheNextNodeInTheStepThatRetiredTheLast) {
  constexpr int kMoves = 10;
  // Steps to send and retire every node: the first ones prepare, the last retires.
  const struct {
    bool verify;
    int producesPerBlock;
    bool blocksLow;
    int steps;
  } cases[] = {
      {false, 0, false, 2 * kMoves + 1}, {true, 0, false, kMoves + 2},
      {false, 3, false, 3 * kMoves + 1}, {true, 3, false, kMoves + 3},
      {true, 3, true, 3 * kMoves + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "verify " << c.verify << ", produces " << c.producesPerBlock
                                    << ", blocks low " << c.blocksLow);
    driver.sent.clear();
    interp.producesPerBlock = c.producesPerBlock;
    interp.producedSinceBlock = 0;
    SteppingCore s(driver, interp, 1, 1);
    if (c.verify) s.core.statusWord.fetch_or(kStVerify);
    for (int i = 0; i < kMoves; ++i) interp.blocks.push_back(FeedMove(i + 1));
    // Blocks taken from the pool until few are left, given back however the case ends.
    struct HeldBlocks {
      std::vector<NcBlock*> blocks;
      ~HeldBlocks() {
        for (NcBlock* b : blocks) nc_block_free(b);
      }
    } held;
    while (c.blocksLow && nc_block_free_count() > 4) {
      held.blocks.push_back(nc_block_alloc(kNcDwell));
    }
    int steps = 0;
    while (driver.sent.size() < static_cast<size_t>(kMoves) || s.core.activeNode != nullptr) {
      ASSERT_NE(ctl_step(&s.core), 0);
      ASSERT_LE(s.core.nodesOut.load(), 1);
      ASSERT_LE(++steps, 10 * kMoves);
    }
    EXPECT_EQ(steps, c.steps);
    ASSERT_EQ(driver.sent.size(), static_cast<size_t>(kMoves));
    EXPECT_DOUBLE_EQ(s.core.lastMoveTarget[0], kMoves);
    EXPECT_EQ(ctl_status_code(&s.core), 0);
  }
}

TEST_F(CtlStepTest, ProgramEndStopsWithStatusOneOnlyWhenItBecomesActive) {
  SteppingCore s(driver, interp, 1, 512);
  (*s.core.handlers)[kNcEndOfProgram] = &EndHandler;
  interp.blocks.push_back(FeedMove(1));
  interp.blocks.push_back(FeedMove(2));
  interp.blocks.push_back(nc_block_alloc(kNcEndOfProgram));
  driver.pollActiveResult = 0;  // the moves take their time

  int steps = 0;
  while (ctl_step(&s.core) != 0) {
    ASSERT_LT(++steps, 100);
    EXPECT_EQ(ctl_status_code(&s.core), 0);
    // Completes each move a few steps after it started.
    driver.pollActiveResult = steps % 3 == 0 ? 1 : 0;
  }
  EXPECT_EQ(ctl_status_code(&s.core), kCtlNormalStop);
  // Both moves were done and retired before the end became active.
  EXPECT_EQ(driver.sent.size(), 2u);
  EXPECT_EQ(s.core.lastMotionType, kNcFeedMove);
  EXPECT_DOUBLE_EQ(s.core.lastMoveTarget[0], 2.0);
  ASSERT_NE(s.core.activeNode, nullptr);
  EXPECT_EQ(s.core.activeNode->block->type, kNcEndOfProgram);
}

struct RetryState {
  int phase5Calls = 0;
  std::vector<CtlMotionNode*> nodes;
};
RetryState g_retry;

int RefusingSender(void*, void* item, int phase) {
  if (phase == kPhasePoll) return 0;  // the move runs on
  if (phase != kPhaseSend) return 1;
  g_retry.nodes.push_back(static_cast<CtlMotionNode*>(item));
  return ++g_retry.phase5Calls >= 3 ? 1 : 0;
}

TEST_F(CtlStepTest, HandlerAnsweringZeroInPhaseFiveIsAskedAgainWithTheSameNode) {
  g_retry = RetryState{};
  SteppingCore s(driver, interp, 1, 512);
  (*s.core.handlers)[kNcFeedMove] = &RefusingSender;
  interp.blocks.push_back(FeedMove(1));
  driver.pollActiveResult = 0;
  for (int i = 0; i < 5; ++i) ASSERT_NE(ctl_step(&s.core), 0);
  EXPECT_EQ(ctl_status_code(&s.core), 0);
  ASSERT_EQ(g_retry.phase5Calls, 3);
  EXPECT_EQ(g_retry.nodes[0], g_retry.nodes[1]);
  EXPECT_EQ(g_retry.nodes[1], g_retry.nodes[2]);
  EXPECT_EQ(s.core.activeNode, g_retry.nodes[0]);
}

TEST_F(CtlStepTest, WithSevenFreeNodesLinesAreProducedButNoNodeIsPrepared) {
  SteppingCore s(driver, interp, 1, 512);
  interp.blocks.push_back(FeedMove(1));
  std::vector<CtlMotionNode*> held;
  while (ctl_node_free_count() > kCtlNodeReserve - 1) held.push_back(ctl_node_pool_take());
  ASSERT_EQ(ctl_node_free_count(), 7);

  ASSERT_NE(ctl_step(&s.core), 0);
  EXPECT_EQ(interp.produceCalls, 2);
  EXPECT_EQ(s.core.readyList.count, 0);
  EXPECT_EQ(interp.blocks.size(), 1u);

  ctl_node_pool_give(held.back());
  held.pop_back();
  ASSERT_NE(ctl_step(&s.core), 0);
  EXPECT_EQ(s.core.readyList.count, 1);
  for (CtlMotionNode* node : held) ctl_node_pool_give(node);
}

int PauseBeforeSend(void*, void* item, int phase) {
  if (phase == kPhasePrepare) static_cast<CtlMotionNode*>(item)->flags |= kNodePauseBefore;
  return 1;
}

TEST_F(CtlStepTest, NodeMarkedPauseBeforeSendingWaitsUntilEverySentNodeCompleted) {
  SteppingCore s(driver, interp, 512, 512);
  (*s.core.handlers)[kNcLimitOverride] = &PauseBeforeSend;
  interp.blocks.push_back(FeedMove(1));
  interp.blocks.push_back(FeedMove(2));
  interp.blocks.push_back(nc_block_new_int55(1));
  driver.pollActiveResult = 0;
  for (int i = 0; i < 8; ++i) ASSERT_NE(ctl_step(&s.core), 0);
  // Both moves went out; the pause node waits at the head of the ready list.
  ASSERT_EQ(driver.sent.size(), 2u);
  ASSERT_EQ(s.core.sentList.count + (s.core.activeNode ? 1 : 0), 2);
  ASSERT_EQ(s.core.readyList.count, 1);
  EXPECT_NE(ctl_status(&s.core) & kStDrain, 0u);

  driver.pollActiveResult = 1;
  int steps = 0;
  while (s.core.readyList.count != 0) {
    ASSERT_LT(++steps, 20);
    EXPECT_TRUE(s.core.nodesOut.load() > 0 || s.core.readyList.head == nullptr ||
                (ctl_status(&s.core) & kStDrain) == 0);
    ASSERT_NE(ctl_step(&s.core), 0);
  }
  // It went only after both moves were retired.
  EXPECT_DOUBLE_EQ(s.core.lastMoveTarget[0], 2.0);
  EXPECT_EQ(ctl_status(&s.core) & kStDrain, 0u);
}

TEST_F(CtlStepTest, FailedSendOrStatusReadStopsWithCodeTenUnlessACodeIsSet) {
  struct Case {
    int sendResult;
    int pollResult;
    int presetCode;
    int expectedCode;
  } cases[] = {
      {0, 1, 0, kCtlUnknownError},
      {1, 0, 0, kCtlUnknownError},
      {1, 0, kCtlEmergencyStop, kCtlEmergencyStop},
  };
  for (const Case& c : cases) {
    FakeDriver localDriver;
    FakeInterpreter localInterp;
    {
      SteppingCore s(localDriver, localInterp, 1, 512);
      localInterp.blocks.push_back(FeedMove(1));
      localDriver.sendResult = c.sendResult;
      ASSERT_NE(ctl_step(&s.core), 0);  // prepares
      localDriver.pollResult = c.pollResult;
      ctl_set_status_code(&s.core, c.presetCode);
      EXPECT_EQ(ctl_step(&s.core), 0);
      EXPECT_EQ(ctl_status_code(&s.core), c.expectedCode);
    }
  }
}

TEST_F(CtlStepTest, FeedholdRequestPutsAPauseNodeAtTheHeadOfTheReadyList) {
  SteppingCore s(driver, interp, 1, 512);
  s.core.statusWord.fetch_or(kStFeedholdRequest | kStPaused);
  ASSERT_NE(ctl_step(&s.core), 0);
  ASSERT_EQ(s.core.readyList.count, 1);
  EXPECT_NE(s.core.readyList.head->flags & kNodePauseBefore, 0u);
  const uint32_t status = ctl_status(&s.core);
  EXPECT_NE(status & kStFeedholdActive, 0u);
  EXPECT_EQ(status & kStFeedholdRequest, 0u);
  // Paused: nothing was sent or polled.
  EXPECT_EQ(driver.Count(kSlotPoll), 0);
}

TEST_F(CtlStepTest, ErrorBlockEndsTheRunWithItsCodeWhenNoRecordCanBeMade) {
  SteppingCore s(driver, interp, 1, 512);
  NcBlock* error = nc_block_new_error(nullptr, kCtlShieldOpen, "shield");
  interp.blocks.push_back(error);
  (*s.core.handlers)[kNcError] = [](void*, void* item, int phase) {
    if (phase == kPhasePrepare) static_cast<CtlMotionNode*>(item)->status = kCtlShieldOpen;
    return 1;
  };
  int steps = 0;
  while (ctl_step(&s.core) != 0) ASSERT_LT(++steps, 10);
  EXPECT_EQ(ctl_status_code(&s.core), kCtlShieldOpen);
  // A status node is never handed to the controller.
  EXPECT_TRUE(driver.sent.empty());
}

// The UI thread changes the status word while the run thread steps.
TEST_F(CtlStepTest, StatusWordChangesFromAnotherThreadWhileStepping) {
  SteppingCore s(driver, interp, 1, 512);
  for (int i = 0; i < 40; ++i) interp.blocks.push_back(FeedMove(i));
  std::atomic<bool> done{false};
  std::thread ui([&] {
    while (!done.load()) {
      ctl_set_status_flag(&s.core, kStPaused, true);
      ctl_set_status_flag(&s.core, kStPaused, false);
      ctl_set_pending_flags(&s.core, kPwOffsetsChanged, true);
      (void)ctl_status_code(&s.core);
      (void)ctl_node_free_count();
    }
  });
  // Bounded by time, not by a step count: while the other thread holds the pause flag a step
  // makes no progress, and how often that happens depends on the machine's load.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((!interp.blocks.empty() || s.core.nodesOut.load() != 0) &&
         std::chrono::steady_clock::now() < deadline) {
    ASSERT_NE(ctl_step(&s.core), 0);
  }
  done = true;
  ui.join();
  EXPECT_TRUE(interp.blocks.empty());
}

}  // namespace
}  // namespace veld::test
