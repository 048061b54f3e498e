// The probe move of the real controller against the controller double that keeps the axes'
// positions and latches the probe: contact before the move, re-approaches, captures, the
// digitised point and its release move, and the blocks the move makes in the program.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "SequenceFixture.h"
#include "TvxCtlProbeSupport.h"
#include "VELDMARK/controller/testing/MoveBufferTVXWrapper.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcProduce.h"

namespace veld::testing {
namespace {

constexpr int kContactBit = 4;  // input 118 mapped to controller input 5

class TvxCtlProbeTest : public TvxCtlSequenceTest {
 protected:
  void SetUp() override {
    services_.moveBuffer = true;
    TvxCtlSequenceTest::SetUp();
    Tvx().m_iOptions |= kTvxOptionProbe;
    Tvx().Config().iInMap[118] = kContactBit + 1;
    tvx_ctl_probe_capture_keys() = CaptureKeys{};
  }
  MoveBufferTVXWrapper& Controller() { return static_cast<MoveBufferTVXWrapper&>(W()); }
  // A probe block from (1, 0, 0) down to Z -1 at feed 5; flags 1: a digitised point.
  NcBlock* ProbeBlock(int flags) {
    NcAxisPos target{};
    target.coords[0] = 1;
    target.coords[2] = -1;
    target.mask = 5;
    const double start[4] = {1, 0, 0, 0};
    return nc_block_new_arc_point(&target, start, 5, flags);
  }
  // The controller runs what the manager was sent: probing records as the manager's send does.
  int Execute() {
    int moves = 0;
    while (QueueEntry* e = Tvx().Queue().Pop()) {
      if (e->record == nullptr) continue;
      MoveProfileRecord& rec = *e->record;
      if (rec.type == kMoveProbing || rec.type == kMoveProbeRelease) {
        if (rec.type == kMoveProbing) Tvx().ClearProbeTrigger();
        Controller().setStopSwitchMode(2, 3);
        const std::int32_t axes[2] = {0, 2};
        const double to[2] = {rec.probe.first, rec.probe.third};
        Controller().SetVectorA(2, axes, to);
        Controller().GO(0);
      }
      ++Tvx().m_iCompleted;
      ++moves;
    }
    return moves;
  }
  // Phases 4, 1 and 5 of a node, then the controller and the poll until the node is done.
  int Run(CtlMotionNode& node) {
    EXPECT_EQ(Phase(node, 4), 1);
    EXPECT_EQ(Phase(node, 1), 1);
    Phase(node, 5);
    int moves = 0;
    for (int polls = 0; polls < 20; ++polls) {
      moves += Execute();
      if (Phase(node, 2) != 0) break;
    }
    EXPECT_EQ(Phase(node, 3), 1);
    return moves;
  }
  std::vector<std::string> ZMovesBack() { return W().CallsOf({"SetMoveR"}); }
};

TEST_F(TvxCtlProbeTest, AProbeThatTouchesIsDoneWithItsCaptureAndOneTouchingBeforeTheMoveSendsNothing) {
  Controller().SetProbe(2, -0.5, kContactBit);
  CtlMotionNode& touch = Node(ProbeBlock(0));
  EXPECT_EQ(Run(touch), 1);
  EXPECT_EQ(ctl_status_code(&core_), 0);
  EXPECT_DOUBLE_EQ(Tvx().GetProbeCapture(2, false), -0.5);
  EXPECT_TRUE(ZMovesBack().empty());
  EXPECT_EQ(shell_.messages.front(), "Digitizing Next Point...");

  // The probe is still on the part: status 29 and no motion.
  W().ClearCalls();
  CtlMotionNode& early = Node(ProbeBlock(0));
  EXPECT_EQ(Phase(early, 4), 1);
  EXPECT_EQ(Phase(early, 5), 1);
  EXPECT_EQ(ctl_status_code(&core_), 29);
  EXPECT_EQ(Tvx().Queue().Pop(), nullptr);
  EXPECT_EQ(Phase(early, 2), 1);
  EXPECT_TRUE(W().CallsOf({"GO", "SetVectorA"}).empty());
}

TEST_F(TvxCtlProbeTest, AProbeThatNeverLatchesApproachesFourTimesMoreThenFailsOrWarns) {
  struct Case {
    const char* name;
    bool warnings;
    int status;
  };
  const Case cases[] = {{"failure", false, 46}, {"warning", true, 0}};
  for (const Case& c : cases) {
    ctl_set_status_code(&core_, 0);
    core_.pendingWork.store(c.warnings ? 0x80 : 0);
    shell_.messages.clear();
    W().ClearCalls();
    Controller().SetProbe(2, -0.5, kContactBit, false);
    Controller().SetMoveR(2, 1.0);  // the probe starts above the part
    Controller().GO(2);
    W().ClearCalls();
    CtlMotionNode& node = Node(ProbeBlock(0));
    EXPECT_EQ(Run(node), 5) << c.name << ": the first approach and four more";
    EXPECT_EQ(ZMovesBack(), std::vector<std::string>(4, "SetMoveR(2,0.1)")) << c.name;
    EXPECT_EQ(ctl_status_code(&core_), c.status) << c.name;
    const bool warned = std::find(shell_.messages.begin(), shell_.messages.end(),
                                  "Warning: Position not captured for this Digitize command") != shell_.messages.end();
    EXPECT_EQ(warned, c.warnings) << c.name;
  }
}

TEST_F(TvxCtlProbeTest, ADigitisedPointWaitsForTheCaptureWithinTheKeysBoundsAndKeepsTheBox) {
  std::ofstream(folder_ / "VELD4K.INI", std::ios::app) << "ProbeCaptureDelay=7\nProbeCaptureDelayRetries=3\n";
  // A plain probe reads the keys once for the process.
  Controller().SetProbe(2, -0.5, kContactBit);
  Run(Node(ProbeBlock(0)));
  EXPECT_EQ(tvx_ctl_probe_capture_keys().delayMs, 7);
  EXPECT_EQ(tvx_ctl_probe_capture_keys().retries, 3);

  // The contact closes without a latch: each approach waits 3 x 7 ms, four re-approaches at most,
  // and with warnings the smallest positions seen go to the controller as the captures.
  core_.pendingWork.store(0x80);
  Controller().SetProbe(2, -0.5, kContactBit, false);
  Controller().SetMoveR(2, 1.0);
  Controller().GO(2);
  W().ClearCalls();
  const std::uint64_t before = clock_.NowMs();
  CtlMotionNode& point = Node(ProbeBlock(1));
  EXPECT_EQ(Run(point), 5);
  EXPECT_EQ(clock_.NowMs() - before, 5u * 3u * 7u + 4u * 10u) << "five waits for the capture and four moves back";
  EXPECT_EQ(ctl_status_code(&core_), 0);
  EXPECT_FALSE(ctl_status(&core_) & kStInterpHeld) << "the interpreter goes on after the point";
  EXPECT_EQ(W().CallsOf({"COMMSWrite"}).back(), "COMMSWrite(4,-0.5)") << "the lowest Z seen goes back as the capture";
}

TEST_F(TvxCtlProbeTest, TheReleaseMovesOffOnlyAProbeThatStillTouches) {
  Controller().SetProbe(2, -0.5, kContactBit);
  NcBlock* b = ProbeBlock(1);
  b->digitise.release = 1;
  CtlMotionNode& free = Node(b);
  EXPECT_EQ(Phase(free, 4), 1);
  EXPECT_EQ(free.flags & 0x24u, 0x24u);
  EXPECT_EQ(record_.type, kMoveProbeRelease);
  EXPECT_EQ(Phase(free, 5), 1);
  EXPECT_EQ(Tvx().Queue().Pop(), nullptr) << "not touching: nothing to move off";
  EXPECT_EQ(Phase(free, 2), 1);

  Controller().SetMoveR(2, -0.6);  // now on the part
  Controller().GO(2);
  W().ClearCalls();
  CtlMotionNode& off = Node(ProbeBlock(1));
  off.block->digitise.release = 1;
  EXPECT_EQ(Run(off), 1);
  EXPECT_EQ(ZMovesBack(), (std::vector<std::string>{"SetMoveR(2,0.01)"}));
}

TEST_F(TvxCtlProbeTest, InTheProgramAProbeNeedsTheOptionAndADigitisedPointIsFollowedByItsRelease) {
  NcBlockList* produced = nc_block_list_new();
  NcInterpreter interp{};
  interp.host.core = &core_;
  interp.host.context = c_.ctx;
  interp.produced = produced;
  auto interpret = [&](NcBlock* b) {
    nc_block_list_push_back(produced, b);
    tvx_ctl_probe_handler(&interp, b, 6);
    std::vector<std::string> out;
    for (NcBlock* x = nc_block_list_head(produced); x != nullptr; x = x->next) out.push_back(Describe(x));
    nc_block_list_free_all(produced);
    return out;
  };
  EXPECT_EQ(interpret(ProbeBlock(0)),
            (std::vector<std::string>{"4: from (1 0 0 0) to (1 0 0 0) mode 0 mask 5",
                                      "60: from (1 0 0 0) to (1 0 -1 0) mode 0 mask 5 feed 5 flags 256"}));
  const std::vector<std::string> point = interpret(ProbeBlock(1));
  ASSERT_EQ(point.size(), 2u);
  EXPECT_EQ(point[1], "60: from (1 0 0 0) to (1 0 -1 0) mode 0 mask 5 feed 5 flags 257");

  Tvx().m_iOptions &= ~kTvxOptionProbe;
  const std::vector<std::string> refused = interpret(ProbeBlock(0));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0],
            "45: code 2252 text \"Probe Option not installed.\n\nThe Digitize command requires a Probe\"");
  nc_block_list_delete(produced);
}

}  // namespace
}  // namespace veld::testing
