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
  // A motion node of the block, its record the one given (or none).
  static CtlMotionNode Node(NcBlock& block, MoveProfileRecord* record = nullptr) {
    CtlMotionNode node;
    std::memset(&node, 0, sizeof node);
    node.block = &block;
    node.driverData = record;
    return node;
  }
  // Runs phase 4 of the motion handler on the block; the record it filled.
  MoveProfileRecord Prepare(NcBlock& block, std::uint32_t* nodeFlags = nullptr) {
    MoveProfileRecord record;
    CtlMotionNode node = Node(block, &record);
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

// Each block takes one completion, of the entry it queued: the spindle's on or off block queues its
// output as it starts, and takes that entry's completion once the output is switched. The move
// after M5 then ends only when the controller reports it made (before, the spindle block left its
// completion untaken and the move took it: its block ended while the move was still in the
// controller, and the program's retract after M5 was cut short by the run's end).
TEST_F(TvxCtlHandlersTest, TheSpindleBlockTakesItsOwnCompletionAndTheMoveAfterItWaitsForTheController) {
  for (const int state : {0, 1}) {
    SCOPED_TRACE(state == 0 ? "M5" : "M3");
    NcBlock spindle;
    std::memset(&spindle, 0, sizeof spindle);
    spindle.type = kNcSpindle;
    spindle.spindleState = state;
    CtlMotionNode spindleNode = Node(spindle);
    ASSERT_EQ(tvx_ctl_spindle_handler(&core_, &spindleNode, 4), 1);
    ASSERT_EQ(tvx_ctl_spindle_handler(&core_, &spindleNode, 5), 1);
    ASSERT_EQ(tvx_ctl_spindle_handler(&core_, &spindleNode, 1), 1);
    EXPECT_EQ(tvx_ctl_spindle_handler(&core_, &spindleNode, 2), 0);  // the output is not switched yet
    Tvx().ServicePass();
    EXPECT_EQ(Tvx().Queue().Count(), 0);
    EXPECT_EQ(tvx_ctl_spindle_handler(&core_, &spindleNode, 2), 1);
    EXPECT_EQ(Tvx().m_iCompleted, 0);

    // The retract: sent, and running in the controller.
    NcBlock retract = Line(kNcRapidMove, {1, 0, -0.1, 0}, {1, 0, 1, 0}, 4);
    MoveProfileRecord record;
    CtlMotionNode moveNode = Node(retract, &record);
    ASSERT_EQ(tvx_ctl_motion_handler(&core_, &moveNode, 4), 1);
    ASSERT_EQ(tvx_ctl_motion_handler(&core_, &moveNode, 5), 1);
    ASSERT_EQ(tvx_ctl_motion_handler(&core_, &moveNode, 1), 1);
    W().SetOutput("GetMoveBufferID", {static_cast<double>(record.id)});
    Tvx().ServicePass();
    Tvx().ServicePass();
    ASSERT_TRUE(Tvx().MotionsBuffered());
    EXPECT_EQ(tvx_ctl_motion_handler(&core_, &moveNode, 2), 0);
    // The controller is past it.
    W().SetOutput("GetMoveBufferID", {static_cast<double>(record.id + 1)});
    Tvx().ServicePass();
    EXPECT_EQ(tvx_ctl_motion_handler(&core_, &moveNode, 2), 1);
    EXPECT_EQ(Tvx().Queue().Count(), 0);
  }
}

// The program's end ends the run "Normal Program Stop" only when the controller has made everything
// the run queued: the manager's queue is empty. Reached with a command still there (unsent, or a
// move in the controller's buffer: the core's count of completions ahead of the manager's), it ends
// the run with the controller error that says so, logged, at the line of the first command left.
TEST_F(TvxCtlHandlersTest, TheProgramsEndIsANormalStopOnlyWithEverythingQueuedMade) {
  struct Case {
    const char* name;
    int queued;  // moves queued behind line marker 6
    int sent;    // of them sent to the controller
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"nothing left", 0, 0, kCtlNormalStop, ""},
      {"a move never sent", 1, 0, kCtlControllerError,
       "The program ended with commands the controller has not made: 2 left, 1 of them moves never sent"},
      {"a move in the controller", 1, 1, kCtlControllerError,
       "The program ended with commands the controller has not made: 1 left, 0 of them moves never sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    ctl_slot<kSlotRunStart>(core_.driver)(&core_);
    NcBlock move = Line(kNcFeedMove, {0, 0, 0, 0}, {1, 0, 0, 0}, 1);
    MoveProfileRecord record = Prepare(move);
    if (c.queued > 0) {
      ASSERT_TRUE(Tvx().QueueWaitMarker(6));
      ASSERT_TRUE(Tvx().QueueProfile(&record));
      W().SetOutput("GetMoveBufferID", {static_cast<double>(record.id)});
      if (c.sent > 0) {
        Tvx().ServicePass();
        Tvx().ServicePass();
      }
      ASSERT_EQ(Tvx().MotionsBuffered(), c.sent > 0);
    }
    NcBlock end;
    std::memset(&end, 0, sizeof end);
    end.type = kNcEndOfProgram;
    CtlMotionNode node = Node(end);
    node.status = kCtlNormalStop;  // as the core's own handler marks the program's end
    ASSERT_EQ(tvx_ctl_program_end_handler(&core_, &node, kPhasePrepare), 1);
    EXPECT_EQ(node.status, 0);  // it ends the run as it starts, not before
    core_.stopLine = 3;
    ASSERT_EQ(tvx_ctl_program_end_handler(&core_, &node, kPhaseStart), 1);
    EXPECT_EQ(node.status, c.status);
    if (c.status == kCtlNormalStop) continue;
    char text[256] = {};
    ASSERT_EQ(ctl_slot<kSlotErrorText>(core_.driver)(&core_, text), 1);
    EXPECT_STREQ(text, c.text);
    EXPECT_TRUE(Logged(c.text));
    EXPECT_EQ(core_.stopLine, 6);
    ctl_slot<kSlotRunEnd>(core_.driver)(&core_);
  }
}

}  // namespace
}  // namespace veld::testing
