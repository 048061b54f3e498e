// What the service pass asks the controller while nothing moves: every pass costs the controller
// link a round trip and both processes a wake-up, fifty times a second for as long as the program
// is open, so an idle pass asks what the status poll asks and nothing more. A move in the
// controller's move buffer is followed by its identifier as before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CtvxFixture.h"

namespace veld::testing {
namespace {

class CtvxIdlePassTest : public StartedCtvxTest {};

TEST_F(CtvxIdlePassTest, AnIdlePassAsksTheControllerWhatTheStatusPollAsksAndNothingMore) {
  Start();
  // The first pass makes the once-a-second checks; the clock stands still after it.
  tvx_->ServicePass();
  w_->ClearCalls();
  tvx_->PollStatus();
  const std::vector<std::string> poll = w_->Calls();
  ASSERT_FALSE(poll.empty());
  for (int pass = 0; pass < 50; ++pass) {
    w_->ClearCalls();
    tvx_->ServicePass();
    ASSERT_EQ(w_->Calls(), poll) << "pass " << pass;
  }
}

TEST_F(CtvxIdlePassTest, AMoveInTheControllersBufferIsFollowedByItsIdentifier) {
  Start();
  MoveProfileRecord line;
  line.Init(kMoveFeedLine, 1);
  line.feed = 600.0f;
  line.line.end[0] = 1.0f;
  line.line.axisMask = 1;
  ASSERT_TRUE(tvx_->QueueProfile(&line));
  w_->SetOutput("GetMoveBufferID", {1});
  tvx_->ServicePass();
  ASSERT_TRUE(tvx_->MotionsBuffered());
  w_->ClearCalls();
  tvx_->ServicePass();
  EXPECT_EQ(w_->CallsOf({"GetMoveBufferID"}), std::vector<std::string>{"GetMoveBufferID(0)"});
  // Done: identifier 2 completes move 1, and the passes after it are idle again.
  w_->SetOutput("GetMoveBufferID", {2});
  tvx_->ServicePass();
  EXPECT_TRUE(tvx_->TakeCompletedMove());
  EXPECT_FALSE(tvx_->MotionsBuffered());
  w_->ClearCalls();
  tvx_->ServicePass();
  EXPECT_TRUE(w_->CallsOf({"GetMoveBufferID"}).empty());
}

}  // namespace
}  // namespace veld::testing
