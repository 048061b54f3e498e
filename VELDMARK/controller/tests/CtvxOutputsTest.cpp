// Outputs, interlocks, the power relay, the drives with their delays and the limit overrides.

#include "CtvxFixture.h"

namespace veld::testing {
namespace {

using Calls = std::vector<std::string>;

// Checks how logical outputs reach the controller and which conditions block or delay them.
// SetOutput applies interlocks, the output map, inversion and logging, while the relay and drive
// calls add power-up delays and keep dependent outputs in step. The tests preset input and output
// bits or queue controller answers, run one request, and then compare the recorded calls, the
// output state, the log and the reported errors. Waits run on the fixture's clock, so elapsed
// times are compared exactly.
class CtvxOutputsTest : public StartedCtvxTest {};

TEST_F(CtvxOutputsTest, SpindleRightAfterTheRelayWaitsForTheRestOfTheSpindleDelay) {
  Start();
  const std::uint64_t t0 = clock_.NowMs();
  // Switching the spindle on also switches the power relay on first, then waits before the output
  // counts as on. Output 104 mirrors the relay.
  EXPECT_EQ(tvx_->SetOutput(0, true), 1);
  EXPECT_EQ(clock_.NowMs() - t0, 1500u);  // the default iPowerDelaySpindle
  Calls relay = w_->CallsOf({"PutRelay"});
  EXPECT_EQ(relay, Calls{"PutRelay(1)"});
  EXPECT_TRUE(tvx_->IsOutputOn(0));
  EXPECT_TRUE(tvx_->IsOutputOn(104));
  EXPECT_TRUE(Logged("Setting Output 0 On"));

  // Relay switched on 1000 ms earlier: only the rest is waited for.
  tvx_->SetOutput(0, false);
  clock_.Advance(1000);
  // Backdating the relay's tick makes 1000 ms of the delay already served, so the second start
  // waits 1500 - 1000 = 500 ms.
  tvx_->m_dwRelayOnTick = vm::sys::TickCount() - 1000;
  const std::uint64_t t1 = clock_.NowMs();
  tvx_->SetOutput(0, true);
  EXPECT_EQ(clock_.NowMs() - t1, 500u);
}

TEST_F(CtvxOutputsTest, SpindleOutputRefusedSilentlyWhileInterlocked) {
  Start();
  // Two separate blocks are tried in turn: output 100 being on, then input 1 being on. Either must
  // stop the request before the relay is touched, so not even PutRelay may appear among the calls.
  SetOutputBit(100, true);
  tvx_->SetOutput(0, true);
  SetOutputBit(100, false);
  SetInput(1, true);
  tvx_->SetOutput(0, true);
  EXPECT_TRUE(w_->Calls().empty());
  EXPECT_FALSE(tvx_->IsOutputOn(0));
  EXPECT_FALSE(Logged("Setting Output 0 On"));
}

TEST_F(CtvxOutputsTest, OutputMappedToBankTwoChangesNothingButLogs) {
  Start();
  // The high byte of a map entry selects the bank, here 2, and the low byte the place within it.
  // The request is logged even though no call is made and the state stays off.
  tvx_->Config().iOutMap[7] = 0x205;
  tvx_->SetOutput(7, true);
  EXPECT_TRUE(w_->Calls().empty());
  EXPECT_FALSE(tvx_->IsOutputOn(7));
  EXPECT_TRUE(Logged("Setting Output 7 On"));
}

TEST_F(CtvxOutputsTest, OutputMapTargets) {
  struct Case {
    const char* name;
    std::int32_t entry;
    bool invert;
    Calls calls;
    bool stateOn;
    const char* log;
  };
  const Case cases[] = {
      {"COMMS location", 0x100 | 40, false, {"COMMSWrite(40,1)"}, true, nullptr},
      {"controller output", 3, false, {"setOUTx(2,1)"}, true, nullptr},
      {"inverted controller output", 3, true, {"setOUTx(2,0)"}, true, nullptr},
      {"stepper auxiliary line 0", 32, false, {"SetPCAuxOutput(4,1)"}, true, nullptr},
      {"stepper line 4", 36, false, {"PutStepperIO(5,2,2)"}, true, nullptr},
      {"stepper line 11", 43, false, {"PutStepperIO(7,1,1)"}, true, nullptr},
      {"CAN output with node", 0x80 | (2 << 5) | 3, false, {"PutRemoteOutX(9,3,1)"}, true, nullptr},
      {"CAN output without node", 0x80 | (1 << 5) | 3, false, {}, false, "Not setting CAN output @node 1"},
      {"invalid entry", 20, false, {}, false, "Invalid NVIO_BANK_STANDARD output: 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting again for each case keeps the calls, state and log of one map entry out of the next
    // comparison.
    Start();
    tvx_->Config().iOutMap[50] = c.entry;
    tvx_->Config().bCANOutMap[2] = 9;
    // Inversion affects only the level sent to the hardware. The stored state remains the logical
    // one, so the inverted case sends 0 and still reads as on.
    Bits512_Set(&tvx_->Config().InvertOut, 50, c.invert);
    tvx_->SetOutput(50, true);
    EXPECT_EQ(w_->Calls(), c.calls);
    EXPECT_EQ(tvx_->IsOutputOn(50), c.stateOn);
    if (c.log) {
      EXPECT_TRUE(Logged(c.log));
    }
    // The request is logged for every entry, including the two that end without a controller call.
    EXPECT_TRUE(Logged("Setting Output 50 On"));
  }
}

TEST_F(CtvxOutputsTest, FailedControllerCallIsReportedAndKeepsTheState) {
  Start();
  tvx_->Config().iOutMap[9] = 4;
  w_->SetResult("setOUTx", 1102);
  tvx_->SetOutput(9, true);
  // The state is changed only after the controller has accepted the call, so a refused output
  // still reads as off and the error code is reported once.
  EXPECT_FALSE(tvx_->IsOutputOn(9));
  EXPECT_EQ(w_->Errors(), std::vector<std::int32_t>{1102});
  // An unmapped output only changes its state.
  tvx_->SetOutput(11, true);
  EXPECT_TRUE(tvx_->IsOutputOn(11));
  EXPECT_FALSE(Logged("Setting Output 11 On"));
}

TEST_F(CtvxOutputsTest, CanSetOutputInterlocks) {
  Start();
  struct Case {
    const char* name;
    int output;
    bool on;
    std::vector<int> inputs;
    std::vector<int> outputs;
    int options;
    int spindleServo;
    bool allowed;
  };
  // Inputs 119 and 34 must both be on before an output may be switched on; the first two cases
  // leave out one of them each.
  const std::vector<int> power = {119, 34};
  // Switching off is not always free. The spindle request is refused in both directions while
  // input 125 is on, and output 102 cannot go off while output 0 or input 222 is on, though it can
  // still be switched on then. Options are bit masks: 0x10 admits output 101 but not output 112.
  const Case cases[] = {
      {"any output on needs power", 20, true, {119}, {}, 0, 0, false},
      {"any output on needs input 34", 20, true, {34}, {}, 0, 0, false},
      {"any output on with both", 20, true, power, {}, 0, 0, true},
      {"switching off needs nothing", 20, false, {}, {}, 0, 0, true},
      {"spindle", 0, true, power, {}, 0, 0, true},
      {"spindle while positioned", 0, true, power, {}, 0, 1, false},
      {"spindle while output 100 on", 0, true, power, {100}, 0, 0, false},
      {"spindle too hot", 0, true, {119, 34, 125}, {}, 0, 0, false},
      {"spindle off while too hot", 0, false, {125}, {}, 0, 0, false},
      {"vise without option", 3, true, power, {}, 0, 0, false},
      {"vise with option", 3, true, power, {}, 0x8, 0, true},
      {"output 101 with option", 101, false, {}, {}, 0x10, 0, true},
      {"output 112 without option", 112, false, {}, {}, 0x10, 0, false},
      {"output 100 needs input 4", 100, true, power, {}, 0, 0, false},
      {"output 100 with input 4", 100, true, {119, 34, 4}, {}, 0, 0, true},
      {"output 100 while spindle turns", 100, true, {119, 34, 4, 222}, {}, 0, 0, false},
      {"output 102 off while spindle on", 102, false, {}, {0}, 0, 0, false},
      {"output 102 off while turning", 102, false, {222}, {}, 0, 0, false},
      {"output 102 off", 102, false, {}, {}, 0, 0, true},
      {"output 102 on", 102, true, {119, 34, 222}, {0}, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both state blocks are emptied first, so each case depends only on the inputs and outputs it
    // lists.
    Bits512_Clear(&tvx_->GetInputStateStruct());
    Bits512_Clear(&tvx_->GetOutputStateStruct());
    for (int n : c.inputs) SetInput(n, true);
    for (int n : c.outputs) SetOutputBit(n, true);
    tvx_->m_iOptions = c.options;
    services_.spindle->servo = c.spindleServo;
    EXPECT_EQ(tvx_->CanSetOutput(c.output, c.on), c.allowed);
  }
}

TEST_F(CtvxOutputsTest, DrivesOnWaitForTheAmplifierDelayThenCancel) {
  Start();
  PowerUp();
  w_->SetOutput("GetIdle", {1});
  const std::uint64_t t0 = clock_.NowMs();
  EXPECT_EQ(tvx_->EnableDrives(true, false), 1);
  // The drives answer idle at their first read, so the 1250 ms are made up of the fixed delays
  // alone, with nothing added by the wait for standstill.
  EXPECT_EQ(clock_.NowMs() - t0, 1000u + 250u);
  Calls expected;
  // Two rounds of CANCEL go to all eight controller axes before the relay is switched on, although
  // only three axes are configured. After that the work is done in stages: every drive is enabled
  // before the first DoCancel, and every axis is cancelled before the first idle read.
  for (int a = 0; a < 8; ++a) expected.push_back("CANCEL(" + std::to_string(a) + ")");
  for (int a = 0; a < 8; ++a) expected.push_back("CANCEL(" + std::to_string(a) + ")");
  expected.insert(expected.end(), {"PutRelay(1)", "EnableDrive(0)", "EnableDrive(1)", "EnableDrive(2)", "DoCancel(0)",
                                   "DoCancel(1)", "DoCancel(2)", "GetIdle(0)", "GetIdle(1)", "GetIdle(2)"});
  EXPECT_EQ(w_->Calls(), expected);
  EXPECT_TRUE(tvx_->IsOutputOn(103));
  EXPECT_TRUE(tvx_->IsOutputOn(110));

  // Refused without machine power.
  SetInput(119, false);
  w_->ClearCalls();
  EXPECT_EQ(tvx_->EnableDrives(true, false), 0);
  EXPECT_TRUE(w_->Calls().empty());
}

// The cancel brings the enabled drives to a quick stop, and the controller refuses a move
// ("Axis is stopping") until they stand again: the drives are on when every axis answers idle,
// or when the wait's budget has gone, or a read fails (reported).
TEST_F(CtvxOutputsTest, DrivesOnReturnWhenTheCancelledAxesStandIdle) {
  struct Case {
    std::deque<double> idle;
    std::int32_t idleResult;
    std::uint64_t waitedMs;
    std::size_t idleReads;
    std::vector<std::int32_t> errors;
  };
  // The reads are 1 ms apart, so an axis idle at its fourth read costs 3 ms. The last queued
  // answer repeats, which lets Y and Z pass with one read each, making 4 + 2. When idle never
  // comes, 5000 waits go with 5001 reads, because a read precedes the first wait.
  const Case cases[] = {
      {{0, 0, 0, 1}, 0, 3, 4 + 2, {}},  // X stands at its fourth read, Y and Z at once
      {{0}, 0, 5000, 5001, {}},         // never idle: the budget ends the wait
      {{0}, 1001, 0, 1, {1001}},        // the read fails: reported, no wait
  };
  for (const Case& c : cases) {
    Start();
    PowerUp();
    w_->SetOutput("GetIdle", c.idle);
    w_->SetResult("GetIdle", c.idleResult);
    const std::uint64_t t0 = clock_.NowMs();
    // The call answers 1 in all three cases: neither a spent budget nor a failed idle read makes
    // switching the drives on count as failed.
    EXPECT_EQ(tvx_->EnableDrives(true, false), 1);
    EXPECT_EQ(clock_.NowMs() - t0, 1000u + 250u + c.waitedMs);
    const Calls calls = w_->Calls();
    const auto firstIdle = std::find(calls.begin(), calls.end(), "GetIdle(0)");
    ASSERT_NE(firstIdle, calls.end());
    EXPECT_EQ(*(firstIdle - 1), "DoCancel(2)");  // read only after every axis was cancelled
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(),
                                                     [](const std::string& s) { return s.rfind("GetIdle(", 0) == 0; })),
              c.idleReads);
    EXPECT_EQ(w_->Errors(), c.errors);
  }
}

TEST_F(CtvxOutputsTest, KeepDrivesEnabledKeepsThemOnWhileTheRelayIsOn) {
  Start("KeepDrivesEnabled=1\n");
  w_->SetOutput("getRelay", {1});
  // The setting turns an ordinary switch-off into no more than a relay query. The call still
  // answers 1, so the result alone does not tell a caller that the drives went off.
  EXPECT_EQ(tvx_->EnableDrives(false, false), 1);
  EXPECT_EQ(w_->Calls(), Calls{"getRelay()"});
  w_->ClearCalls();
  SetOutputBit(103, true);
  // The second argument forces the switch-off: the relay is not even queried and the drives are
  // disabled despite the setting.
  tvx_->EnableDrives(false, true);
  EXPECT_EQ(w_->Calls(), (Calls{"DisableDrive(0)", "DisableDrive(1)", "DisableDrive(2)"}));
  EXPECT_FALSE(tvx_->IsOutputOn(103));
  // Relay off: the drives go off without force.
  w_->ClearCalls();
  w_->SetOutput("getRelay", {0});
  tvx_->EnableDrives(false, false);
  // Output 103 is already off from the forced call, yet the disable calls go out again; the stored
  // state does not suppress them.
  EXPECT_EQ(w_->Calls(), (Calls{"getRelay()", "DisableDrive(0)", "DisableDrive(1)", "DisableDrive(2)"}));
}

TEST_F(CtvxOutputsTest, RelayOffSwitchesDrivesAndSpindleOff) {
  Start();
  PowerUp();
  tvx_->SetPowerRelay(true);
  tvx_->SetOutput(0, true);
  w_->ClearCalls();
  EXPECT_EQ(tvx_->SetPowerRelay(false), 1);
  // The drives are disabled while the relay still has power, and only then is the relay opened.
  // The spindle output has no map entry here, so it is cleared in the state without a call of its
  // own.
  EXPECT_EQ(w_->Calls(), (Calls{"DisableDrive(0)", "DisableDrive(1)", "DisableDrive(2)", "PutRelay(0)"}));
  EXPECT_FALSE(tvx_->IsOutputOn(0));
  EXPECT_FALSE(tvx_->IsOutputOn(104));
  // A failed relay call is reported and keeps the state.
  w_->SetResult("PutRelay", 1001);
  EXPECT_EQ(tvx_->SetPowerRelay(true), 0);
  EXPECT_FALSE(tvx_->IsOutputOn(104));
  EXPECT_EQ(w_->Errors(), std::vector<std::int32_t>{1001});
}

TEST_F(CtvxOutputsTest, HomingAndLimitTripOnOneAxisEnableLimitsOnlyWhenBothAreGone) {
  Start();
  // Homing and tripped limits keep separate override words for the same axis. The controller's
  // limits are disabled when the first override arrives and enabled when the last one goes, so
  // releasing homing here sends nothing while the trip override remains. An answer of 0 means that
  // the request changed nothing.
  EXPECT_EQ(tvx_->SetHomeLimitOverride(1, 0x3, false), 1);
  EXPECT_EQ(tvx_->SetTripLimitOverride(1, 0x1, false), 1);
  EXPECT_EQ(tvx_->SetTripLimitOverride(1, 0x1, false), 0);  // already overridden
  EXPECT_EQ(tvx_->SetHomeLimitOverride(1, 0x3, true), 1);
  EXPECT_EQ(w_->Calls(), Calls{"DisableLimits(1)"});
  EXPECT_EQ(tvx_->SetTripLimitOverride(1, 0x1, true), 1);
  EXPECT_EQ(tvx_->SetTripLimitOverride(1, 0x1, true), 0);
  EXPECT_EQ(w_->Calls(), (Calls{"DisableLimits(1)", "EnableLimits(1)"}));
  EXPECT_EQ(tvx_->m_wHomeLimitOverride, 0);
  EXPECT_EQ(tvx_->m_wTripLimitOverride, 0);
}

TEST_F(CtvxOutputsTest, TrippedLimitsAreOverriddenAndRestored) {
  Start();
  // The forward limit of an axis lies eight bits above its reverse limit, so forward of Y is bit 1
  // + 8 = 9.
  tvx_->m_wLimitInputs = (1u << 0) | (1u << 9);  // reverse of X, forward of Y
  EXPECT_TRUE(tvx_->OverrideTrippedLimits());
  EXPECT_EQ(tvx_->m_wTripLimitOverride, (1u << 0) | (1u << 9));
  // The answer tells whether anything new was overridden. With both limits already covered it is
  // false, and no second DisableLimits is sent.
  EXPECT_FALSE(tvx_->OverrideTrippedLimits());
  tvx_->m_wLimitInputs = 1u << 9;
  // Only overrides whose limit input has cleared are released. X is free again, while Y still
  // rests on its switch and keeps its override, since enabling its limits now would trip it again.
  tvx_->RestoreTripOverrides();
  EXPECT_EQ(tvx_->m_wTripLimitOverride, 1u << 9);
  EXPECT_EQ(w_->Calls(), (Calls{"DisableLimits(0)", "DisableLimits(1)", "EnableLimits(0)"}));
}

TEST_F(CtvxOutputsTest, RefreshReadsTheOutputWordRelayAndCanNodes) {
  Start();
  auto& map = tvx_->Config().iOutMap;
  map[10] = 2;                   // bit 1 of the word
  map[11] = 16;                  // relay: bit 12
  map[12] = 3;                   // bit 2, inverted
  map[13] = 0x80 | (0 << 5) | 4; // CAN slot 0, bit 4
  map[14] = 0x80 | (1 << 5) | 1; // CAN slot 1, bit 1
  map[15] = 33;                  // stepper line
  map[16] = 0x300;               // bank 3: off
  Bits512_Set(&tvx_->Config().InvertOut, 12, true);
  tvx_->Config().bCANOutMap[0] = 5;
  tvx_->Config().bCANOutMap[1] = 6;
  // The word sets bits 1, 2 and 12. Output 12 reads bit 2 inverted and so comes out off, although
  // its bit is set.
  w_->SetOutput("GetDPRWord", {(1 << 1) | (1 << 12) | (1 << 2)});
  // Both nodes give the same answer, with only bit 4 set.
  w_->SetOutput("getRemoteOUT", {1 << 4});
  w_->SetResult("getRemoteOUT", 0);
  // These outputs start on, so that a later off must come from the refresh itself and a later on
  // shows that the state was kept.
  SetOutputBit(14, true);
  SetOutputBit(15, true);
  SetOutputBit(16, true);
  EXPECT_EQ(tvx_->RefreshOutputState(false), 1);
  EXPECT_TRUE(tvx_->IsOutputOn(10));
  EXPECT_TRUE(tvx_->IsOutputOn(11));
  EXPECT_FALSE(tvx_->IsOutputOn(12));
  EXPECT_TRUE(tvx_->IsOutputOn(13));
  EXPECT_TRUE(tvx_->IsOutputOn(15));  // kept without the stepper flag
  EXPECT_FALSE(tvx_->IsOutputOn(16));
  // With the flag set the stepper lines are refreshed too, which clears output 15, left alone by
  // the call before.
  EXPECT_EQ(tvx_->RefreshOutputState(true), 1);
  EXPECT_FALSE(tvx_->IsOutputOn(15));

  // A node that cannot be read (22 is not reported) clears its word and answers 0.
  w_->SetResult("getRemoteOUT", 22);
  EXPECT_EQ(tvx_->RefreshOutputState(false), 0);
  EXPECT_FALSE(tvx_->IsOutputOn(13));
  EXPECT_TRUE(w_->Errors().empty());

  // Drives on while the relay is off: the first drive is disabled.
  w_->SetResult("getRemoteOUT", 0);
  w_->SetOutput("GetDPRWord", {0});
  // The drives are marked on while the word just queued shows the relay bit clear. The refresh
  // resolves the contradiction by clearing outputs 103 and 110 and needs just one DisableDrive
  // call.
  SetOutputBit(103, true);
  w_->ClearCalls();
  tvx_->RefreshOutputState(false);
  EXPECT_EQ(w_->CallsOf({"DisableDrive"}), Calls{"DisableDrive(0)"});
  EXPECT_FALSE(tvx_->IsOutputOn(103));
  EXPECT_FALSE(tvx_->IsOutputOn(110));
}

TEST_F(CtvxOutputsTest, FailedOutputWordReadKeepsTheOutputs) {
  Start();
  tvx_->Config().iOutMap[10] = 2;
  SetOutputBit(10, true);
  w_->SetResult("GetDPRWord", 1003);
  tvx_->RefreshOutputState(false);
  // A failed read of the main word keeps the last known outputs, unlike a failed CAN node, whose
  // outputs are cleared.
  EXPECT_TRUE(tvx_->IsOutputOn(10));
  EXPECT_EQ(w_->Errors(), std::vector<std::int32_t>{1003});
}

TEST_F(CtvxOutputsTest, ResetAndSpindleStopOutputs) {
  Start("Options=4\n");
  Bits512_Set(&tvx_->Config().ResetOut, 20, true);
  tvx_->Config().iOutMap[20] = 6;
  tvx_->Config().iOutMap[102] = 7;
  tvx_->Config().iOutMap[4] = 8;
  // Input 222 reports a turning spindle. The reset therefore only sets bit 0 of the spindle flags
  // and leaves outputs 102 and 4 alone; they are switched off by the later stop, once the input
  // has cleared.
  SetInput(222, true);
  tvx_->ResetOutputs(true);
  EXPECT_EQ(tvx_->m_iSpindleFlags & 1, 1);  // the stop waits for the spindle
  EXPECT_EQ(w_->Calls(), (Calls{"setOUTx(5,0)", "DisableDrive(0)", "DisableDrive(1)", "DisableDrive(2)"}));
  w_->ClearCalls();
  SetInput(222, false);
  tvx_->StopSpindleOutputs();
  EXPECT_EQ(w_->Calls(), (Calls{"setOUTx(6,0)", "setOUTx(7,0)"}));
}

TEST_F(CtvxOutputsTest, AutomaticDriveSwitchOffAfterIdleTime) {
  Start("KeepDrivesEnabled=1\nAutoAmpsOffTime(secs)=10\n");
  SetOutputBit(103, true);
  // A deadline of 0 means that no countdown is running. The first idle check starts one, and a
  // check that finds the machine busy leaves it at 0.
  tvx_->CheckAutoAmpsOff(0x4000, 0);  // running: not idle
  EXPECT_EQ(tvx_->m_dwAutoAmpsOffDeadline, 0u);
  tvx_->CheckAutoAmpsOff(0, 0);
  EXPECT_NE(tvx_->m_dwAutoAmpsOffDeadline, 0u);
  // The limit is 10 s, or 10000 ms: at 9999 ms nothing may be sent, and one millisecond later the
  // drives go off.
  clock_.Advance(9999);
  tvx_->CheckAutoAmpsOff(0, 0);
  EXPECT_TRUE(w_->Calls().empty());
  clock_.Advance(1);
  tvx_->CheckAutoAmpsOff(0x4000, 0x800);  // end of run processed counts as idle
  // The switch-off happens although KeepDrivesEnabled is set, and without a relay query, as in a
  // forced switch-off.
  EXPECT_EQ(w_->Calls(), (Calls{"DisableDrive(0)", "DisableDrive(1)", "DisableDrive(2)"}));
  EXPECT_EQ(tvx_->m_dwAutoAmpsOffDeadline, 0u);
  EXPECT_FALSE(tvx_->IsOutputOn(103));
  // Motion keeps the drives on.
  SetOutputBit(103, true);
  services_.motionActive = true;
  tvx_->CheckAutoAmpsOff(0, 0);
  EXPECT_EQ(tvx_->m_dwAutoAmpsOffDeadline, 0u);
}

}  // namespace
}  // namespace veld::testing
