// The spindle family behind the controller manager: the factory by Technology, the servo
// spindle's stop detector, its bounded switch-off and its positions.

#include <cstdio>
#include <deque>
#include <typeinfo>

#include "SpindleFixture.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/tooling/CTVXSpindle.h"
#include "VELDMARK/tooling/CXTSpindle.h"

namespace veld::testing {
namespace {

// The section is named by SpindleType, so Technology is read from [Head] here. An empty value acts
// like 0, with the PWM flag set and no warning; 7 is unknown and gives the same class as 4, plus
// the warning.
TEST_F(SpindleTest, TechnologyPicksTheClassAndAnUnknownOneWarnsAndRunsOpenLoopOnTheAnalogueOutput) {
  struct Case {
    const char* technology;
    const std::type_info& type;
    int pwm;  // CTVXSpindle's flag, -1 for the servo spindle
    bool warned;
  };
  const Case cases[] = {
      {"0", typeid(CTVXSpindle), 1, false}, {"4", typeid(CTVXSpindle), 0, false},
      {"1", typeid(CXTSpindle), -1, false}, {"7", typeid(CTVXSpindle), 0, true},
      {"", typeid(CTVXSpindle), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technology);
    // Message boxes pile up over the cases, so each case compares the growth and not the total.
    const std::size_t before = ui_.MessageBoxes().size();
    Start(std::string("[Settings]\nTVXCtlType=3\nSpindleType=Head\n[Head]\nTechnology=") + c.technology + "\n");
    ASSERT_NE(tvx_->Spindle(), nullptr);
    CSpindle& s = Spindle();
    EXPECT_EQ(typeid(s), c.type);
    EXPECT_EQ(s.m_pTVX, tvx_.get());
    // The cast gives null for the servo spindle, so its -1 is never compared.
    if (auto* open = dynamic_cast<CTVXSpindle*>(&s)) {
      EXPECT_EQ(open->m_bControllerPWM, c.pwm);
    }
    const auto boxes = ui_.MessageBoxes();
    ASSERT_EQ(boxes.size() - before, c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(boxes.back().text, "Warning: Unknown Spindle Technology specified: 7.\n\nCreating Open-loop Spindle");
    }
    tvx_.reset();
  }
}

TEST_F(SpindleTest, OnlyTheServoSpindleHasAnAxisPositionControlAndPositions) {
  Start("[Settings]\nTVXCtlType=3\n[Spindle]\nTechnology=0\n");
  double p = 5.0;
  EXPECT_EQ(Spindle().UsesAxis(), 0);
  // A spindle without an axis accepts the request and answers 1, but stays out of servo mode and
  // makes no controller call.
  EXPECT_EQ(Spindle().SetServoMode(1), 1);
  EXPECT_EQ(Spindle().IsServoMode(), 0);
  Spindle().SetHomed(1);
  EXPECT_EQ(Spindle().IsHomed(), 0);
  EXPECT_EQ(Spindle().GetPosition(&p, 1), 0);
  EXPECT_EQ(Spindle().ServoSettings(), nullptr);
  EXPECT_TRUE(w_->Calls().empty());
  tvx_.reset();

  Start("[Settings]\nTVXCtlType=3\n[Spindle]\nTechnology=1\n");
  EXPECT_EQ(Spindle().UsesAxis(), 1);
  EXPECT_EQ(tvx_->NumAllAxes(), 4);  // the spindle's axis counts from the first stage on
  EXPECT_NE(Spindle().ServoSettings(), nullptr);
}

class ServoSpindleTest : public SpindleTest {
 protected:
  void SetUp() override {
    Start("[Settings]\nTVXCtlType=3\n[Spindle]\nTechnology=1\nIdleTimeForStopped=250\n");
    // With four axes the spindle is the last, index 3 in the recorded calls such as CANCEL(3).
    ASSERT_EQ(Configure(), 1);
    xt_ = dynamic_cast<CXTSpindle*>(&Spindle());
    ASSERT_NE(xt_, nullptr);
    w_->ClearCalls();
    ClearLog();
  }
  bool Turning() { return tvx_->IsInputOn(kInSpindleTurning); }
  // One service pass's hook; the clock then moves on by ms.
  void Pass(std::uint32_t ms = 0) {
    {
      // The hook runs with the manager's critical section held. The clock moves only after the
      // release, so ms is the time that the next pass will see as elapsed.
      std::lock_guard hold(tvx_->GetTVXCritSection());
      tvx_->m_pfnPollHook(tvx_.get());
    }
    clock_.Advance(ms);
  }

  CXTSpindle* xt_ = nullptr;
};

TEST_F(ServoSpindleTest, StoppedOnlyAfterTheSpeedStayedBelowTheLimitForTheIdleTime) {
  ASSERT_EQ(tvx_->m_pfnPollHook, &CXTSpindle::StopDetectorHook);
  w_->SetOutput("getEncoderVel", {-1200.7});
  Pass(10);
  EXPECT_TRUE(Turning());
  // The sign and the fraction are dropped for the display: -1200.7 shows as 1200.
  EXPECT_EQ(tvx_->m_wSpindleSpeedShown, 1200);
  EXPECT_NE(tvx_->m_dwDisplayChanges & CTVX::kDisplaySpindleSpeed, 0u);

  w_->SetOutput("getEncoderVel", {0.005});
  Pass(249);
  EXPECT_TRUE(Turning());  // the stop timer starts with the first slow pass
  Pass(0);
  EXPECT_TRUE(Turning());  // 249 ms below the limit
  w_->SetOutput("getEncoderVel", {0.02});
  Pass(10);
  EXPECT_TRUE(Turning());  // a pass at the limit restarts the timing
  w_->SetOutput("getEncoderVel", {0.0});
  // Starts a new count of 250 ms. Had the pass at 0.02 not reset the old one, this pass would
  // already find 259 ms and report a stop. The next pass, at exactly 250 ms, does so.
  Pass(250);
  EXPECT_TRUE(Turning());
  Pass(0);
  EXPECT_FALSE(Turning());
  EXPECT_EQ(tvx_->m_wSpindleSpeedShown, 0);
}

TEST_F(ServoSpindleTest, InPositionControlTheAxisIdleAnswerDecidesAndThePreviousHookStillRuns) {
  // Static so that the lambda needs no capture and converts to a plain function pointer; it keeps
  // its value between runs, hence the reset.
  static int previousCalls = 0;
  previousCalls = 0;
  xt_->m_pfnPrevPassHook = [](CTVX*) { ++previousCalls; };
  ASSERT_EQ(Spindle().SetServoMode(1), 1);
  w_->SetOutput("GetIdle", {0});
  Pass();
  EXPECT_TRUE(Turning());
  w_->SetOutput("GetIdle", {1});
  Pass();
  // One idle answer is enough in this mode: no time has passed since the turning pass, so the idle
  // time plays no part.
  EXPECT_FALSE(Turning());
  EXPECT_EQ(previousCalls, 2);
  EXPECT_TRUE(w_->CallsOf({"getEncoderVel"}).empty());
}

// The velocity stays at 3.0, so the wait can end only by its time limit. The test does not move
// the clock meanwhile; the wait has to do it, and may overrun by less than 100 ms. The result 0
// reports the failed stop, yet servo mode ends all the same.
TEST_F(ServoSpindleTest, ASpindleThatDoesNotStopIsDisabledAfterFiveSecondsAndTheSwitchOffFails) {
  ASSERT_EQ(Spindle().SetServoMode(1), 1);
  w_->ClearCalls();
  w_->SetOutput("GetVel", {3.0});
  const auto start = clock_.NowMs();
  EXPECT_EQ(Spindle().SetServoMode(0), 0);
  EXPECT_GE(clock_.NowMs() - start, kServoStopWaitMs);
  EXPECT_LT(clock_.NowMs() - start, kServoStopWaitMs + 100);
  EXPECT_TRUE(Logged("Spindle axis did not stop within 5000 ms; disabling its drive"));
  // The order of the switch-off is kept: the drive is disabled and the outputs go off.
  EXPECT_EQ(w_->CallsOf({"CANCEL", "DisableDrive", "setCONFIG"}),
            (std::vector<std::string>{"CANCEL(3)", "DisableDrive(3)", "setCONFIG(3,0)"}));
  EXPECT_EQ(Spindle().IsServoMode(), 0);
  EXPECT_FALSE(tvx_->IsOutputOn(kOutSpindleDrive));
}

// A round trip: the target sent for 270 degrees is fed back as the axis position and must read as
// 270 again. That holds only if the command and the read-back treat the two offsets and the
// wrong-index flag alike.
TEST_F(ServoSpindleTest, ACommandedOrientationReadsBackAlsoAfterHomingOnTheWrongIndexPulse) {
  xt_->m_dHomeOffset = 0.125;
  xt_->m_dIndexOffset = 0.5;
  ASSERT_TRUE(tvx_->QueueSpindleState(1));
  tvx_->ServicePass();
  // The queue is given pointers to the records; a deque does not move its elements when another is
  // added at the end.
  std::deque<MoveProfileRecord> records;
  for (int flags : {0, kSpindleFlagWrongIndex}) {
    SCOPED_TRACE(flags);
    xt_->m_nFlags = flags;
    w_->ClearCalls();
    MoveProfileRecord& rec = records.emplace_back();
    rec.Init(kMoveSpindlePositioning, 10 + flags);
    rec.spindlePosition.angle = 270.0f;
    ASSERT_TRUE(tvx_->QueueProfile(&rec));
    for (int pass = 0; pass < 3; ++pass) tvx_->ServicePass();
    const auto sent = w_->CallsOf({"SetVectorA"});
    ASSERT_EQ(sent.size(), 1u);
    // The move names axes 0 and 3 together; the target of axis 0 stays 0 and the spindle's is read
    // out of the recorded text.
    double target = 0.0;
    ASSERT_EQ(std::sscanf(sent[0].c_str(), "SetVectorA(2,[0 3],[0 %lf])", &target), 1) << sent[0];
    w_->SetOutput("GetPos", {target});
    double degrees = 0.0;
    ASSERT_EQ(Spindle().GetPosition(&degrees, 1), 1);
    EXPECT_NEAR(degrees, 270.0, 1e-3);
  }
}

// The stored values are turns, so index 1 gives 0.2 * 360 = 72 degrees. Indices outside the four
// values, here -1 and 4, give 0.
TEST_F(ServoSpindleTest, HolderLockOffsetsInDegrees) {
  const double stored[4] = {0.1, 0.2, 0.3, 0.4};
  std::copy(stored, stored + 4, xt_->m_dHolderLockOffsets);
  const struct {
    int index;
    double degrees;
  } cases[] = {{0, 36.0}, {1, 72.0}, {2, 108.0}, {3, 180.0}, {4, 0.0}, {-1, 0.0}};
  for (const auto& c : cases) EXPECT_NEAR(xt_->GetHolderLockOffsetDeg(c.index), c.degrees, 1e-9) << c.index;
}

std::vector<NcBlock*>* g_requeued = nullptr;
// Stands in for the interpreter's queue: it keeps the emitted blocks in order, and the test frees
// them.
bool Requeue(NcInterpHost*, NcBlock* b) {
  g_requeued->push_back(b);
  return true;
}

TEST(XTSpindleHome, AHomingBecomesAHomingOnTheHomeInputAndAFinalHomingThatPassesUnchanged) {
  NcInterpreter interp{};
  interp.host.requeue = &Requeue;
  std::vector<NcBlock*> emitted;
  g_requeued = &emitted;

  NcBlock* home = nc_block_alloc(kNcSpindleServoStart);
  ASSERT_NE(home, nullptr);
  home->value = 0;
  // From here on the test works with the block that the call returned, and frees that one.
  NcBlock* gen = xt_spindle_home_expand(&interp, home);
  ASSERT_EQ(gen->type, kNcObject);
  int calls = 0;
  // A negative step marks the end; the limit of 8 keeps a generator that never finishes from
  // hanging the test.
  for (; calls < 8 && gen->object.step >= 0; ++calls) gen->object.generator(&interp, gen);
  EXPECT_EQ(calls, 3);  // the second step emits nothing
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0]->type, kNcSpindleServoStart);
  EXPECT_EQ(emitted[0]->value, 0x300C8);
  EXPECT_EQ(emitted[1]->value, 0x10000);
  // Emitted blocks must come back as they are; if they were expanded again, one homing would
  // produce further homings without end.
  for (NcBlock* b : emitted) EXPECT_EQ(xt_spindle_home_expand(&interp, b), b);
  for (NcBlock* b : emitted) nc_block_free(b);
  // Called once more without an interpreter, while the block still exists, so the generator has to
  // cope with a null one.
  gen->object.generator(nullptr, gen);
  nc_block_free(gen);
  g_requeued = nullptr;
}

}  // namespace
}  // namespace veld::testing
