// Spindle, door, vise and wait blocks of a program on the real controller, and the blocks that
// never reach it (an absent device, a move beyond the encoder's range).

#include <gmock/gmock.h>

#include <cstring>
#include <vector>

#include "TvxCtlFixture.h"
#include "VELDMARK/controller/CommandQueue.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpHost.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/realctl/TvxCtlHandlers.h"

namespace veld::testing {
namespace {

struct Queued {
  std::int32_t kind;
  std::int32_t arg;
  std::int32_t value;
  bool operator==(const Queued&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Queued& q) {
  return os << "{" << q.kind << "," << q.arg << "," << q.value << "}";
}

class TvxCtlSequencesTest : public TvxCtlTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(Install(), 1);
    core_.handlers = std::make_unique<CtlHandlerTable>();
    tvx_ctl_install_handlers(&core_);
    core_.statusWord.fetch_or(kStRunning);
  }
  void TearDown() override {
    for (NcBlock* b : blocks_) nc_block_free(b);
    if (produced_ != nullptr) nc_block_list_delete(produced_);
  }
  NcBlock* Block(NcBlock* b) {
    blocks_.push_back(b);
    return b;
  }
  // A node carrying the block, as the core hands it to the handler of the block's type.
  CtlMotionNode& Node(NcBlock* block) {
    nodes_.emplace_back();
    CtlMotionNode& node = nodes_.back();
    std::memset(&node, 0, sizeof node);
    node.block = block;
    node.driverData = &record_;
    node.handler = ctl_get_type_handler(&core_, block->type);
    return node;
  }
  int Phase(CtlMotionNode& node, int phase) { return node.handler(&core_, &node, phase); }
  // Everything the block handlers queued in the manager, oldest first (taken off the queue).
  std::vector<Queued> TakeQueued() {
    std::vector<Queued> out;
    while (QueueEntry* e = Tvx().Queue().Pop()) out.push_back({e->kind, e->arg, e->value});
    return out;
  }
  // The interpreter's produced list holding the block, for the interpretation-time phase.
  NcInterpreter& Interp(NcBlock* block) {
    if (produced_ == nullptr) produced_ = nc_block_list_new();
    interp_.host.core = &core_;
    interp_.produced = produced_;
    nc_block_list_push_back(produced_, block);
    std::erase(blocks_, block);  // the list owns it now
    return interp_;
  }

  std::vector<NcBlock*> blocks_;
  std::deque<CtlMotionNode> nodes_;
  MoveProfileRecord record_;
  NcInterpreter interp_{};
  NcBlockList* produced_ = nullptr;
};

TEST_F(TvxCtlSequencesTest, SpindleBlocksSetTheDirectionAndAreRefusedWhileTheDoorIsOpen) {
  // Counter-clockwise start: output 8 switched at once, output 0 queued.
  CtlMotionNode& ccw = Node(Block(nc_block_new_spindle(2)));
  EXPECT_EQ(Phase(ccw, 4), 1);
  EXPECT_EQ(ccw.flags & 0x24u, 0x24u);
  EXPECT_EQ(Phase(ccw, 5), 1);
  EXPECT_EQ(Phase(ccw, 1), 1);
  EXPECT_TRUE(Tvx().IsOutputOn(8));
  EXPECT_EQ(TakeQueued(), (std::vector<Queued>{{kQueueOutputHolding, 0, 1}}));
  EXPECT_EQ(Phase(ccw, 3), 1);
  EXPECT_TRUE(Bits512_Test(&core_.outputStates, 0));
  EXPECT_TRUE(Bits512_Test(&core_.outputStates, 8));

  // Stop: the direction output goes back off, output 0 off is queued.
  CtlMotionNode& stop = Node(Block(nc_block_new_spindle(0)));
  EXPECT_EQ(Phase(stop, 1), 1);
  EXPECT_FALSE(Tvx().IsOutputOn(8));
  EXPECT_EQ(TakeQueued(), (std::vector<Queued>{{kQueueOutputHolding, 0, 0}}));

  // With the door opener on, or the door open, a start stops the run with 48 and sends nothing.
  for (int which : {0, 1}) {
    SCOPED_TRACE(which == 0 ? "door opener output on" : "door-open input on");
    ctl_set_status_code(&core_, 0);
    if (which == 0) SetOutputBit(101, true);
    if (which == 1) {
      SetOutputBit(101, false);
      SetInput(1, true);
    }
    CtlMotionNode& start = Node(Block(nc_block_new_spindle(1)));
    EXPECT_EQ(Phase(start, 5), 1);
    EXPECT_EQ(ctl_status_code(&core_), 48);
    EXPECT_EQ(start.flags & 0x1u, 0u);
    EXPECT_TRUE(TakeQueued().empty());
  }
}

TEST_F(TvxCtlSequencesTest, OpeningTheDoorWaitsForTheSpindleTheLockAndTheAir) {
  Tvx().m_iOptions |= kTvxOptionOutput101;
  NcBlock* open = Block(nc_block_new_output(1, 101));
  CtlMotionNode& node = Node(open);
  ASSERT_EQ(Phase(node, 4), 1);  // the output handler hands the node to the door sequence
  EXPECT_EQ(node.flags & 0x24u, 0x24u);
  SetInput(222, true);  // still rotating
  SetInput(2, true);    // locked
  EXPECT_EQ(Phase(node, 1), 1);
  EXPECT_EQ(Phase(node, 2), 0);
  SetInput(222, false);
  EXPECT_EQ(Phase(node, 2), 0);
  SetInput(2, false);
  EXPECT_EQ(Phase(node, 2), 0);  // no air yet
  EXPECT_FALSE(Tvx().IsOutputOn(101));
  SetInput(4, true);
  EXPECT_EQ(Phase(node, 2), 1);
  EXPECT_TRUE(Tvx().IsOutputOn(101));
  EXPECT_EQ(Phase(node, 3), 1);
  EXPECT_TRUE(Bits512_Test(&core_.outputStates, 101));
  EXPECT_EQ(shell_.messages,
            (std::vector<std::string>{"Waiting for Spindle to Stop Rotating...", "Waiting for Door to Unlock...",
                                      "Waiting for Sufficient Air Pressure...", ""}));
  EXPECT_EQ(ctl_status_code(&core_), 0);

  // Closing: the opener moves back once there is air, then the door must lock.
  shell_.messages.clear();
  CtlMotionNode& close = Node(Block(nc_block_new_output(0, 101)));
  ASSERT_EQ(Phase(close, 4), 1);
  SetInput(4, false);
  EXPECT_EQ(Phase(close, 1), 1);
  EXPECT_EQ(Phase(close, 2), 0);
  SetInput(4, true);
  EXPECT_EQ(Phase(close, 2), 0);
  EXPECT_FALSE(Tvx().IsOutputOn(101));
  EXPECT_TRUE(Tvx().IsOutputOn(102));
  SetInput(2, true);
  EXPECT_EQ(Phase(close, 2), 1);
  EXPECT_EQ(shell_.messages,
            (std::vector<std::string>{"Waiting for Sufficient Air Pressure...",
                                      "Waiting for Door to Lock.  Make sure it is closed.", ""}));

  // Opening while the spindle runs stops the run with 47 and moves nothing.
  SetOutputBit(0, true);
  CtlMotionNode& refused = Node(Block(nc_block_new_output(1, 101)));
  ASSERT_EQ(Phase(refused, 4), 1);
  EXPECT_EQ(Phase(refused, 1), 1);
  EXPECT_EQ(ctl_status_code(&core_), 47);
  EXPECT_EQ(Phase(refused, 2), 1);
  EXPECT_FALSE(Tvx().IsOutputOn(101));
}

TEST_F(TvxCtlSequencesTest, TheViseReleasesOnlyWithAir) {
  Tvx().m_iOptions |= kTvxOptionVise;
  CtlMotionNode& clamp = Node(Block(nc_block_new_output(1, 3)));
  ASSERT_EQ(Phase(clamp, 4), 1);
  EXPECT_EQ(Phase(clamp, 1), 1);
  EXPECT_EQ(Phase(clamp, 2), 1);  // clamping needs no air
  EXPECT_TRUE(Tvx().IsOutputOn(3));

  shell_.messages.clear();
  CtlMotionNode& release = Node(Block(nc_block_new_output(0, 3)));
  ASSERT_EQ(Phase(release, 4), 1);
  EXPECT_EQ(Phase(release, 1), 1);
  EXPECT_EQ(Phase(release, 2), 0);
  EXPECT_TRUE(Tvx().IsOutputOn(3));
  SetInput(4, true);
  EXPECT_EQ(Phase(release, 2), 1);
  EXPECT_FALSE(Tvx().IsOutputOn(3));
  EXPECT_EQ(shell_.messages, (std::vector<std::string>{"Waiting for Sufficient Air Pressure...", ""}));
}

TEST_F(TvxCtlSequencesTest, DoorAndViseBlocksLeaveTheProgramOfAMachineWithoutThem) {
  struct Case {
    const char* name;
    std::int32_t options;
    int output;
    bool kept;
  };
  const Case cases[] = {
      {"door without the door option", 0, 101, false},
      {"vise without the vise option", 0, 3, false},
      {"door with the door option", kTvxOptionOutput101, 101, true},
      {"another output", 0, 5, true},
  };
  for (const Case& c : cases) {
    Tvx().m_iOptions = c.options;
    NcBlock* b = nc_block_new_output(1, c.output);
    NcInterpreter& interp = Interp(b);
    const int before = nc_block_free_count();
    EXPECT_EQ(tvx_ctl_output_handler(&interp, b, 6), 1) << c.name;
    EXPECT_EQ(nc_block_list_contains(produced_, b), c.kept) << c.name;
    EXPECT_EQ(nc_block_free_count(), before + (c.kept ? 0 : 1)) << c.name << ": the dropped block is freed";
    if (c.kept) nc_produced_drop(&interp, b);
  }
}

TEST_F(TvxCtlSequencesTest, LinesBeyondTheEncoderRangeStopTheRunBeforeTheyRun) {
  Tvx().m_dEncoderWrap[0] = 100;
  struct Case {
    const char* name;
    double x;
    std::uint32_t mode;
    double startX;
    bool stopped;
  };
  const Case cases[] = {
      {"inside", 99, kNcPosAbsolute, 0, false},
      {"beyond", 100.5, kNcPosAbsolute, 0, true},
      {"beyond on the negative side", -101, kNcPosAbsolute, 0, true},
      {"relative to a start near the end", 2, kNcPosRelative, 99, true},
  };
  for (const Case& c : cases) {
    NcAxisPos target{};
    target.coords[0] = c.x;
    target.mode = c.mode;
    target.mask = 1;
    const double start[4] = {c.startX, 0, 0, 0};
    NcBlock* move = nc_block_new_feed_move(&target, 10, start, 0);
    NcInterpreter& interp = Interp(move);
    EXPECT_EQ(tvx_ctl_motion_handler(&interp, move, 6), 1);
    NcBlock* head = nc_block_list_head(produced_);
    if (c.stopped) {
      ASSERT_EQ(head->type, kNcError) << c.name;
      EXPECT_EQ(head->error.code, 26);
      EXPECT_STREQ(head->error.text, "Motion Exceeds Encoder Limits!\nRe-Home axes and try again.");
      EXPECT_EQ(head->error.nested, move);
    } else {
      EXPECT_EQ(head, move) << c.name;
    }
    nc_produced_drop(&interp, head);
  }
}

TEST_F(TvxCtlSequencesTest, SpindleWaitsAndSingleNodeExecution) {
  struct Case {
    int value;
    int rotating;
    int atSpeed;
    int done;
  };
  const Case cases[] = {{0, 1, 0, 0}, {0, 0, 0, 1}, {1, 1, 0, 0}, {1, 1, 1, 1}};
  for (const Case& c : cases) {
    SetInput(222, c.rotating != 0);
    SetInput(121, c.atSpeed != 0);
    CtlMotionNode& wait = Node(Block(nc_block_new_int72(c.value)));
    EXPECT_EQ(Phase(wait, 2), c.done) << "value " << c.value << " rotating " << c.rotating;
  }

  // Nested single-node execution: look-ahead comes back with the outermost end only, the moves
  // ahead as many as the motion nodes of the pool and the nodes of any kind one fewer.
  tvx_ctl_set_look_ahead(&core_, true);
  const int values[] = {1, 1, 0, 0};
  const int motionLimits[] = {1, 1, 1, 512};
  const int limits[] = {1, 1, 1, 511};
  for (int i = 0; i < 4; ++i) {
    CtlMotionNode& node = Node(Block(nc_block_new_spindle_mode(values[i])));
    EXPECT_EQ(Phase(node, 1), 1);
    EXPECT_EQ(core_.motionNodeLimit, motionLimits[i]) << "block " << i;
    EXPECT_EQ(core_.nodeLimit, limits[i]) << "block " << i;
  }
}

TEST_F(TvxCtlSequencesTest, PositionSetZeroesTheControllerAxesOfItsMask) {
  Tvx().m_iMasterAxis = 1;
  NcAxisPos target{};
  target.mask = 0b011;
  const double start[4] = {2, 3, 4, 0};
  const double offset[4] = {10, 10, 10, 10};
  CtlMotionNode& set = Node(Block(nc_block_new_position_set(&target, start, offset, 1)));
  EXPECT_EQ(Phase(set, 4), 1);
  EXPECT_EQ(set.flags & 0x24u, 0x24u);
  EXPECT_EQ(Phase(set, 1), 1);
  EXPECT_EQ(W().CallsOf({"PutPos"}), (std::vector<std::string>{"PutPos(0,0)", "PutPos(1,0)"}));
  EXPECT_EQ(Tvx().m_dMasterAxisOffset, 3.0);

  // The interpreter's side: the block's target and offsets move by the start coordinates.
  NcBlock* b = nc_block_new_position_set(&target, start, offset, 1);
  NcInterpreter& interp = Interp(b);
  EXPECT_EQ(tvx_ctl_position_set_handler(&interp, b, 6), 1);
  EXPECT_EQ(b->positionSet.target.coords[0], 4.0);
  EXPECT_EQ(b->positionSet.workOffset[1], 7.0);
  EXPECT_EQ(b->positionSet.workOffset[2], 10.0);
  nc_produced_drop(&interp, b);

  // While verifying, and for the other variant, the controller is left alone.
  W().ClearCalls();
  core_.statusWord.fetch_or(kStVerify);
  EXPECT_EQ(Phase(Node(Block(nc_block_new_position_set(&target, start, offset, 1))), 1), 1);
  core_.statusWord.fetch_and(~kStVerify);
  EXPECT_EQ(Phase(Node(Block(nc_block_new_position_set(&target, start, offset, 0))), 1), 1);
  EXPECT_TRUE(W().CallsOf({"PutPos"}).empty());
}

TEST_F(TvxCtlSequencesTest, ServoSpindleBlocksQueueTheirCommands) {
  Tvx().m_iSpindleMasterChannel = 5;
  CtlMotionNode& follow = Node(Block(nc_block_new_spindle_follow(1, 2, 0.25)));
  follow.handler = &tvx_ctl_spindle_follow_handler;
  EXPECT_EQ(Phase(follow, 5), 1);
  CtlMotionNode& servo = Node(Block(nc_block_new_spindle_servo(1)));
  servo.handler = &tvx_ctl_spindle_servo_handler;
  EXPECT_EQ(Phase(servo, 5), 1);
  EXPECT_EQ(TakeQueued(), (std::vector<Queued>{{kQueueSpindleSync, 1, 5 | (2 << 8)}, {kQueueSpindleState, 1, 0}}));

  // Orientation: a positioning record at the first axis's place, the angle and the rate as feed.
  const double current[4] = {7, 0, 0, 0};
  CtlMotionNode& orient = Node(Block(nc_block_new_spindle_orient(90, 30, current)));
  orient.handler = &tvx_ctl_spindle_orient_handler;
  EXPECT_EQ(Phase(orient, 4), 1);
  EXPECT_EQ(record_.type, kMoveSpindlePositioning);
  EXPECT_FLOAT_EQ(record_.spindlePosition.first, 7.0f);
  EXPECT_FLOAT_EQ(record_.spindlePosition.angle, 90.0f);
  EXPECT_FLOAT_EQ(record_.feed, 30.0f);
  EXPECT_EQ(record_.SegmentClass(), 4);
}

// The requeued blocks of a generator, in the order it emits them.
std::vector<NcBlock*>* g_requeued = nullptr;
bool Requeue(NcInterpHost*, NcBlock* b) {
  g_requeued->push_back(b);
  return true;
}

TEST_F(TvxCtlSequencesTest, ASpindleStartWaitsForTheReverseSpindleToStopAndForItsSpeed) {
  NcContext ctx{};
  ctx.spindleState = 1;  // turning clockwise
  NcInterpreter interp{};
  interp.host.context = &ctx;
  interp.host.core = &core_;
  interp.host.requeue = &Requeue;
  std::vector<NcBlock*> emitted;
  g_requeued = &emitted;

  NcBlock* gen = tvx_ctl_spindle_expand(&interp, nc_block_new_spindle(2));
  ASSERT_EQ(gen->type, kNcObject);
  for (int i = 0; i < 8 && gen->object.step >= 0; ++i) gen->object.generator(&interp, gen);
  ASSERT_EQ(emitted.size(), 4u);
  EXPECT_EQ(emitted[0]->type, kNcSpindle);
  EXPECT_EQ(emitted[0]->spindleState, 0);
  EXPECT_EQ(emitted[1]->type, kNcCallback);
  EXPECT_EQ(emitted[2]->type, kNcSpindle);
  EXPECT_EQ(emitted[3]->type, kNcSpindleWait);
  EXPECT_EQ(emitted[3]->value, 1);
  EXPECT_EQ(ctx.spindleState, 2);
  // The start itself passes the expansion again as it is.
  EXPECT_EQ(tvx_ctl_spindle_expand(&interp, emitted[2]), emitted[2]);
  EXPECT_EQ(emitted[2]->spindleState, 2);

  // The wait for the spindle from before: it turns while its output is off.
  SetInput(222, true);
  EXPECT_EQ(emitted[1]->callback.fn(&core_, emitted[1], 2), 0);
  SetInput(222, false);
  EXPECT_EQ(emitted[1]->callback.fn(&core_, emitted[1], 2), 1);

  for (NcBlock* b : emitted) nc_block_free(b);
  nc_block_free(gen);  // releases the generator's state
  g_requeued = nullptr;

  // The same direction again: no stop first.
  emitted.clear();
  g_requeued = &emitted;
  NcBlock* again = tvx_ctl_spindle_expand(&interp, nc_block_new_spindle(2));
  for (int i = 0; i < 8 && again->object.step >= 0; ++i) again->object.generator(&interp, again);
  ASSERT_EQ(emitted.size(), 3u);
  EXPECT_EQ(emitted[0]->type, kNcCallback);
  for (NcBlock* b : emitted) nc_block_free(b);
  nc_block_free(again);
  g_requeued = nullptr;
}

}  // namespace
}  // namespace veld::testing
