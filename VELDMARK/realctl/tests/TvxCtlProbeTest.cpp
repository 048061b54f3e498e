// The probe move of the real controller against the controller double that keeps the axes'
// positions and latches the probe: contact before the move, re-approaches, captures, the
// digitised point and its release move, and the blocks the move makes in the program.

#include <gmock/gmock.h>

#include <functional>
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
  EXPECT_EQ(point[1], "60: from (1 0 0 0) to (1 0 -1 0) mode 0 mask 5 feed 5 flags 257 release 1");

  Tvx().m_iOptions &= ~kTvxOptionProbe;
  const std::vector<std::string> refused = interpret(ProbeBlock(0));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0],
            "45: code 2252 text \"Probe Option not installed.\n\nThe Digitize command requires a Probe\"");
  nc_block_list_delete(produced);
}

class TvxCtlToolHeightTest : public TvxCtlProbeTest {
 protected:
  void SetUp() override {
    TvxCtlProbeTest::SetUp();
    Tvx().m_iOptions |= kTvxOptionToolSensor;
    tvx_ctl_tool_height_capture_keys() = CaptureKeys{};
    NcContext* ctx = c_.ctx;
    ctx->options |= kNcOptHomed;
    ctx->tool = 3;
    ctx->toolLengths[3][2] = -2.0;  // kept negated
    const double at[4] = {1, 2, 3, 0};
    std::copy(at, at + 4, ctx->programPos);
    std::copy(at, at + 4, ctx->startPos);
    tooling_.sensorDefined = true;
    tooling_.sensor[0] = 5;
    tooling_.sensor[1] = 6;
    tooling_.sensor[2] = -2;
    tooling_.toolRecords[3] = {0.1, 0.2, 0.25, false};
    core_.interpreter = host_.interp();  // the callback reaches the context through it
    list_ = nc_block_list_new();
  }
  void TearDown() override {
    nc_block_list_delete(list_);
    core_.interpreter = nullptr;
    TvxCtlProbeTest::TearDown();
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    for (NcBlock* b = nc_block_list_head(list_); b != nullptr; b = b->next) out.push_back(Describe(b));
    return out;
  }
  // Stages 0 and 2 of the line, then the measurement's blocks in the order they run; the probing
  // and spindle callbacks run against the controller double where it stands.
  std::vector<std::string> Measure() {
    // The sequence's own moves do not reach the double: the tool starts well above the sensor.
    Controller().SetMoveR(2, 5.0);
    Controller().GO(2);
    EXPECT_EQ(tvx_ctl_tool_height_code(0, c_.ctx, list_), 0);
    EXPECT_EQ(tvx_ctl_tool_height_code(2, c_.ctx, list_), 0);
    NcBlock* gen = nc_block_list_pop_front(list_);
    EXPECT_NE(gen, nullptr);
    if (gen == nullptr) return {};
    std::vector<std::string> out;
    for (int calls = 0; calls < 60 && gen->object.step >= 0; ++calls) {
      gen->object.generator(host_.interp(), gen);
      host_.Flush();
      for (NcBlock* b : host_.run) {
        out.push_back(Describe(b));
        if (b->type == kNcCallback &&
            (b->callback.fn == &tvx_ctl_tool_height_probe || b->callback.fn == &tvx_ctl_tool_height_orient)) {
          Run(Node(nc_block_copy(b)));
        }
      }
      host_.FreeRun();
    }
    nc_block_free(gen);
    return out;
  }
  NcBlockList* list_ = nullptr;
};

TEST_F(TvxCtlToolHeightTest, TheCodeRefusesWhatItCannotMeasure) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int answer;
    std::vector<std::string> blocks;
  };
  const Case cases[] = {
      {"verifying", [&] { c_.ctx->options |= kNcOptVerify; }, 2049, {}},
      {"no reference point", [&] { c_.ctx->options &= ~kNcOptHomed; }, 1046, {}},
      {"no sensor option", [&] { Tvx().m_iOptions &= ~kTvxOptionToolSensor; }, 2049,
       {"45: code 2252 text \"Probe Option not installed.\n\nThe Digitize command requires a Probe\""}},
      {"no sensor position", [&] { tooling_.sensorDefined = false; }, 2049,
       {"45: code 2252 text \"Error - Tool Sensor Position has not been defined\""}},
      {"no offsets for the tool", [&] { tooling_.toolRecords.clear(); }, 2049,
       {"45: code 2252 text \"Unable to measure tool - tool sensor offsets have not been defined\""}},
      {"orienting only without a servo spindle", [&] {
         services_.spindle->usesAxis = 0;
         c_.Letter('Q', 99);
       }, 2049, {}},
  };
  for (const Case& c : cases) {
    c_.ctx->options = kNcOptHomed;
    Tvx().m_iOptions |= kTvxOptionToolSensor;
    tooling_.sensorDefined = true;
    tooling_.toolRecords[3] = {0.1, 0.2, 0.25, false};
    services_.spindle->usesAxis = 1;
    c_.modal->letters = 0;
    nc_block_list_free_all(list_);
    c.prepare();
    EXPECT_EQ(tvx_ctl_tool_height_code(0, c_.ctx, list_), c.answer) << c.name;
    EXPECT_EQ(Listed(), c.blocks) << c.name;
  }
}

TEST_F(TvxCtlToolHeightTest, AMeasurementStoresTheLengthUnlessQ1AndChecksItAgainstR) {
  Controller().SetProbe(2, -2.01, kContactBit);  // the tool is 0.01 longer than stored
  c_.ctx->spindleState = 1;
  const std::vector<std::string> expected = {
      "56: value 1",
      "4: from (1 2 3 0) to (1 2 3 0) mode 2 mask 7",
      "soft limits off",
      "4: from (1 2 3 0) to (5.1 6.2 3 0) mode 2 mask 3",
      "tool height probe",
      "4: from (5.1 6.2 -2.01 0) to (1 2 3 0) mode 2 mask 7",  // from where the plunge stopped
      "16: state 1",
      "soft limits on",
      "56: value 0",
  };
  EXPECT_EQ(Measure(), expected);
  EXPECT_EQ(ctl_status_code(&core_), 0);
  EXPECT_DOUBLE_EQ(c_.ctx->toolLengths[3][2], -2.01);
  EXPECT_DOUBLE_EQ(c_.ctx->toolLength[2], -2.01);
  EXPECT_DOUBLE_EQ(tooling_.heights.at(3), 2.01);  // the library's height is the length
  EXPECT_EQ(W().CallsOf({"SetVectorA"}).back(), "SetVectorA(2,[0 2],[5.1 -102])") << "down from over the sensor";

  // Q 1: measured, nothing changes.
  tooling_.heights.clear();
  Controller().SetProbe(2, -2.5, kContactBit);
  c_.Letter('Q', 1);
  Measure();
  EXPECT_DOUBLE_EQ(c_.ctx->toolLengths[3][2], -2.01);
  EXPECT_TRUE(tooling_.heights.empty());

  // R 0.010 against a change of exactly 0.010 fails with 56.
  c_.Letter('R', 0.010);
  Controller().SetProbe(2, -2.02, kContactBit);
  Measure();
  EXPECT_EQ(ctl_status_code(&core_), 56);
  EXPECT_DOUBLE_EQ(c_.ctx->toolLengths[3][2], -2.01);
}

// A measurement started over the sensor: the move back is the tool's way up from the sensor to
// where it began (it was taken for no move, and the tool stayed on the sensor).
TEST_F(TvxCtlToolHeightTest, AMeasurementStartedOverTheSensorTakesTheToolBackUp) {
  Controller().SetProbe(2, -2.01, kContactBit);
  const double over[4] = {5.1, 6.2, 3, 0};
  std::copy(over, over + 4, c_.ctx->programPos);
  std::copy(over, over + 4, c_.ctx->startPos);
  const std::vector<std::string> expected = {
      "56: value 1",
      "4: from (5.1 6.2 3 0) to (5.1 6.2 3 0) mode 2 mask 7",
      "soft limits off",
      "4: from (5.1 6.2 3 0) to (5.1 6.2 3 0) mode 2 mask 3",
      "tool height probe",
      "4: from (5.1 6.2 -2.01 0) to (5.1 6.2 3 0) mode 2 mask 7",
      "soft limits on",
      "56: value 0",
  };
  EXPECT_EQ(Measure(), expected);
  EXPECT_EQ(ctl_status_code(&core_), 0);
  EXPECT_DOUBLE_EQ(c_.ctx->programPos[2], 3.0) << "the interpreter's Z is back where it began";
}

// A tool whose sensor record asks for orientation: the running spindle stops, goes into servo
// mode and turns to its reference (homing there first when the spindle itself is not referenced,
// whatever the program assumed) and on to the record's angle before the plunge, and leaves servo
// mode again before it starts as it was.
TEST_F(TvxCtlToolHeightTest, AnOrientedToolTurnsTheServoSpindleBeforeThePlunge) {
  Controller().SetProbe(2, -2.0, kContactBit);
  tooling_.toolRecords[3] = {0.1, 0.2, 0.25, true};
  services_.spindle->orientRate = 30;
  c_.ctx->spindleState = 1;
  struct Case {
    bool referenced;        // the spindle's own state, in the core
    const char* reference;  // the block that brings the spindle to its zero
  };
  const Case cases[] = {{true, "68: angle 0 rate 30"}, {false, "67: value 0"}};
  for (const Case& c : cases) {
    core_.spindleFlags = c.referenced ? 0x40000 : 0;
    c_.ctx->spindleHomed = c.referenced ? 0 : 1;  // the program's idea differs
    const std::vector<std::string> expected = {
        "56: value 1",
        "16: state 0",
        "4: from (1 2 3 0) to (1 2 3 0) mode 2 mask 7",
        "soft limits off",
        "4: from (1 2 3 0) to (5.1 6.2 3 0) mode 2 mask 3",
        "servo spindle state",
        "72: value 0",
        "69: value 1",
        c.reference,
        "68: angle 90 rate 30",
        "tool height probe",
        "4: from (5.1 6.2 -2 0) to (1 2 3 0) mode 2 mask 7",
        "69: value 0",
        "16: state 1",
        "soft limits on",
        "56: value 0",
    };
    EXPECT_EQ(Measure(), expected) << "referenced " << c.referenced;
    EXPECT_EQ(c_.ctx->spindleHomed, 1);
    EXPECT_DOUBLE_EQ(c_.ctx->spindleAngle, 90.0);
    EXPECT_DOUBLE_EQ(c_.ctx->toolLengths[3][2], -2.0);
    EXPECT_EQ(ctl_status(&core_) & kStInterpHeld, 0u) << "the interpreter goes on";
  }
}

TEST_F(TvxCtlToolHeightTest, OrientingOnlyTurnsTheServoSpindleAndMeasuresNothing) {
  c_.Letter('Q', 99);
  c_.ctx->spindleState = 1;
  services_.spindle->orientRate = 30;
  const std::vector<std::string> expected = {
      "56: value 1", "16: state 0", "servo spindle state", "72: value 0", "69: value 1", "67: value 0",
      "69: value 0", "56: value 0",
  };
  EXPECT_EQ(Measure(), expected);
  EXPECT_EQ(c_.ctx->spindleHomed, 1);
}

}  // namespace
}  // namespace veld::testing
