// Spindle calibration and override, feedrate override, backlash, compensation tables, probe
// captures, positions and the relative move of the third axis.

#include "CtvxFixture.h"

namespace veld::testing {
namespace {

using Calls = std::vector<std::string>;

// Checks how the controller manager turns spindle speeds, overrides, backlash, compensation, probe
// and position requests into controller calls. Each test starts the manager, optionally with extra
// settings or an axis map, changes its configuration and then compares the calls recorded by the
// controller double, in exact order. Answers queued with SetOutput are handed out one per call and
// the last one repeats, so one list can script several polls. Axis numbers in the expected calls
// are controller axes, after the axis map has been applied.
class CtvxMachineTest : public StartedCtvxTest {};

TEST_F(CtvxMachineTest, CalibrationWithoutMapEntriesIsTheStraightLineWithItsMidpoint) {
  Start();
  tvx_->Config().iMaxSpindleSpeed = 10000;
  tvx_->Config().iMinSpindleOutputVal = 16000;
  // The output falls as the speed rises, so the largest speed maps to the smallest value. The
  // calibration has to interpolate downwards and must not assume that the minimum setting is the
  // smaller number.
  tvx_->Config().iMaxSpindleOutputVal = 1;
  tvx_->BuildSpindleCal();
  const auto& cal = tvx_->SpindleCal();
  ASSERT_EQ(cal.pairs.size(), 3u);
  EXPECT_EQ(cal.pairs[0].speed, 0u);
  EXPECT_EQ(cal.pairs[0].output, 16000u);
  EXPECT_EQ(cal.pairs[1].speed, 5000u);
  EXPECT_EQ(cal.pairs[1].output, 8000u);  // (16000 + 1) / 2
  EXPECT_EQ(cal.pairs[2].speed, 10000u);
  EXPECT_EQ(cal.pairs[2].output, 1u);
  EXPECT_EQ(cal.maxSpeed, 10000u);

  // Speeds outside the table take the output of the nearest end. Between pairs the line is
  // interpolated and rounded: 7500 lies halfway between 5000 and 10000, so 8000 - 7999 / 2 =
  // 4000.5 becomes 4001.
  const std::pair<int, int> cases[] = {
      {-5, 16000}, {0, 16000}, {2500, 12000}, {5000, 8000}, {7500, 4001}, {10000, 1}, {12000, 1},
  };
  for (const auto& [speed, output] : cases) EXPECT_EQ(tvx_->SpindleSpeedToOutput(speed), output) << speed;
}

TEST_F(CtvxMachineTest, MapEntriesAreSortedAndRepeatedSpeedsNeverDivideByZero) {
  Start();
  {
    std::ofstream out(folder_ / "Mill.INI", std::ios::app);
    // Entry 1 does not parse and is skipped without ending the list, since entry 2 is still read.
    // The missing entry 4 does end it. The two entries at 3000 form a segment of zero width, which
    // the interpolation must never divide by.
    out << "[Spindle]\nMapEntry0=3000 9000\nMapEntry1=fast\nMapEntry2=3000 8500\nMapEntry3=10000 5\n"
           "MapEntry5=4000 100\n";
  }
  tvx_->Config().iMaxSpindleSpeed = 10000;
  tvx_->BuildSpindleCal();
  const auto& pairs = tvx_->SpindleCal().pairs;
  ASSERT_EQ(pairs.size(), 4u);  // no midpoint; the pair at the largest speed dropped; MapEntry5 unread
  EXPECT_EQ(pairs[1].output, 9000u);
  EXPECT_EQ(pairs[2].output, 8500u);
  EXPECT_EQ(pairs[3].output, 1u);
  EXPECT_EQ(tvx_->SpindleSpeedToOutput(2999), 9003);
  EXPECT_EQ(tvx_->SpindleSpeedToOutput(3000), 8500);  // the later of the two pairs
  // Halfway between 3000 and 10000 the value starts from the later pair: 8500 - 8499 / 2 = 4250.5,
  // rounded to 4251.
  EXPECT_EQ(tvx_->SpindleSpeedToOutput(6500), 4251);
  // The map is read from another section of the same settings, so the current section must be
  // "Settings" again afterwards or later reads would look in the wrong place.
  EXPECT_EQ(GetMachineSettings().GetMachineSection(), "Settings");
}

TEST_F(CtvxMachineTest, SpindleOverrideClampsAndFollowsTheDirectionOutput) {
  Start();
  tvx_->Config().iMinSpindleSpeed = 200;
  tvx_->Config().iMaxSpindleSpeed = 10000;
  tvx_->BuildSpindleCal();
  auto* spindle = services_.spindle;
  tvx_->SetSpindleSpeed(4000);
  EXPECT_TRUE(spindle->outputs.empty());  // spindle output off: stored only
  SetOutputBit(0, true);
  // The override multiplies the stored 4000 and the product is then held within the configured
  // speeds: 5.0 gives 20000, cut to 10000, and 0.01 gives 40, raised to 200.
  tvx_->SetSpindleOverride(1.5);  // 6000
  tvx_->SetSpindleOverride(5.0);  // clamped to 10000
  tvx_->SetSpindleOverride(0.01);  // clamped to 200
  // With this mode bit set the factor is still stored but no longer applied, so 0.5 sends the
  // output for 4000 and not for 2000. Output 8 selects the direction, seen as the second number of
  // each pair changing from 1 to 0.
  tvx_->SetModeBits(kTvxModeSpindleOverrideDisabled, true);
  SetOutputBit(8, true);
  tvx_->SetSpindleOverride(0.5);  // 4000, reverse
  const std::vector<std::pair<int, int>> expected = {
      {tvx_->SpindleSpeedToOutput(6000), 1},
      {1, 1},
      {tvx_->SpindleSpeedToOutput(200), 1},
      {tvx_->SpindleSpeedToOutput(4000), 0},
  };
  EXPECT_EQ(spindle->outputs, expected);
  EXPECT_EQ(tvx_->m_iSpindleOutputValue, tvx_->SpindleSpeedToOutput(4000));
  EXPECT_EQ(tvx_->GetSpindleOverride(), 0.5);
  spindle->outputs.clear();
  tvx_->SetSpindleSpeed(4000);  // unchanged: nothing sent
  EXPECT_TRUE(spindle->outputs.empty());
}

TEST_F(CtvxMachineTest, FeedrateOverrideAndJogFactor) {
  Start("NumAxes=4\n", "AxisMap=1 0 2 3 4 5 6 7\n");
  tvx_->SetFROFactor(0.5);
  tvx_->SetJogFactor(0.5);
  // The percentage sent is the product of both factors, 0.5 * 0.5 = 25 %. The map swaps the first
  // two axes, so controller axis 1 comes first; the third axis gets no override call.
  EXPECT_EQ(w_->Calls(), (Calls{"SetFeedrateOverride(1,50)", "SetFeedrateOverride(0,50)", "SetFeedrateOverride(3,50)",
                                "SetFeedrateOverride(1,25)", "SetFeedrateOverride(0,25)",
                                "SetFeedrateOverride(3,25)"}));
  w_->ClearCalls();
  tvx_->EnableFRO(false);
  // The second call finds the override already off and sends nothing, which is why 100 % appears
  // just once per axis below.
  tvx_->EnableFRO(false);
  tvx_->SetFROFactor(0.8);  // stored, not sent
  EXPECT_EQ(tvx_->GetFROFactor(), 0.8);
  EXPECT_EQ(w_->Calls(), (Calls{"SetFeedrateOverride(1,100)", "SetFeedrateOverride(0,100)",
                                "SetFeedrateOverride(3,100)"}));
  w_->ClearCalls();
  tvx_->EnableFRO(true);
  // The factor stored while the override was off takes effect now, together with the jog factor
  // from before: 0.8 * 0.5 = 40 %.
  EXPECT_EQ(w_->Calls(), (Calls{"SetFeedrateOverride(1,40)", "SetFeedrateOverride(0,40)", "SetFeedrateOverride(3,40)"}));
}

TEST_F(CtvxMachineTest, BacklashWithinToleranceOrPrecisionModeTwoIsSwitchedOff) {
  Start();
  w_->SetOutput("getPrecisionMode", {0, 0, 2});
  // The first value is too small to count as backlash. The third is large enough, but its axis
  // answers precision mode 2, which rules backlash out. Only the second axis gets a value and an
  // interval, after its mode has been switched on.
  const double values[] = {0.0000005, 0.02, 0.01};
  tvx_->SetBacklash(values);
  EXPECT_EQ(w_->Calls(), (Calls{"getPrecisionMode(0)", "PutBacklashMode(0,0)", "getPrecisionMode(1)",
                                "PutBacklashMode(1,1)", "PutBacklash(1,0.02)", "setBacklashInterval(1,30)",
                                "getPrecisionMode(2)", "PutBacklashMode(2,0)"}));
  EXPECT_TRUE(w_->Errors().empty());
}

TEST_F(CtvxMachineTest, CompensationTablesSwitchTheSupportProgramAndPrecisionModes) {
  Start();
  tvx_->Config().iPrecisionMode[1] = 1;
  tvx_->Config().iPrecisionMode[2] = 2;
  tvx_->EnableCompTables(true);
  EXPECT_EQ(tvx_->m_bCompTablesOn, 1);
  tvx_->EnableCompTables(false);
  EXPECT_EQ(tvx_->m_bCompTablesOn, 0);
  // Location 98 is written before the precision modes in both directions. The first axis has no
  // mode configured here, so it gets no call, and switching off writes 0 only to the axes that
  // were given a mode.
  EXPECT_EQ(w_->Calls(),
            (Calls{"COMMSWrite(98,1)", "PutPrecisionMode(1,1)", "PutPrecisionMode(2,2)", "COMMSWrite(98,0)",
                   "PutPrecisionMode(1,0)", "PutPrecisionMode(2,0)"}));
  w_->ClearCalls();
  const float forward[] = {2, 0.1f, 0.2f};
  // A missing second table is passed on as null rather than refused; the increment and offset
  // follow once the table has been set.
  EXPECT_EQ(tvx_->LoadCompensationTable(1, forward, nullptr, 5.0, -1.5), 1);
  EXPECT_EQ(w_->Calls(), (Calls{"setPrecisionTable(1,<table>,(null))", "PutPrecisionIncrement(1,5)",
                                "PutPrecisionOffset(1,-1.5)"}));
}

TEST_F(CtvxMachineTest, ProbeCapturesReadTheSupportProgram) {
  Start("", "AxisMap=2 1 0 3 4 5 6 7\n");
  w_->SetOutput("COMMSRead", {12.5});
  EXPECT_EQ(tvx_->GetProbeCapture(0, true), 12.5);
  // An axis's capture lives at its controller axis plus 2: axis 0 maps to 2 and is read from
  // location 4. The true argument also clears the trigger in location 1 after the read.
  EXPECT_EQ(w_->Calls(), (Calls{"COMMSRead(4)", "COMMSWrite(1,0)"}));
  // A failed read gives neutral answers, a capture of 0.0 and no trigger, even though the double
  // still has 12.5 queued.
  w_->SetResult("COMMSRead", 3);
  EXPECT_EQ(tvx_->GetProbeCapture(1, false), 0.0);
  EXPECT_FALSE(tvx_->IsProbeTriggered());
  w_->SetResult("COMMSRead", 0);
  EXPECT_TRUE(tvx_->IsProbeTriggered());
  w_->SetOutput("COMMSRead", {0});
  EXPECT_FALSE(tvx_->IsProbeTriggered());
  w_->ClearCalls();
  const double captures[] = {1, 2, 3};
  tvx_->SetProbeCaptures(captures);
  EXPECT_TRUE(tvx_->ClearProbeTrigger());
  EXPECT_EQ(w_->Calls(), (Calls{"COMMSWrite(4,1)", "COMMSWrite(3,2)", "COMMSWrite(2,3)", "COMMSWrite(1,0)"}));
}

TEST_F(CtvxMachineTest, PositionsWithAReversedAxisAndTheCoupledPair) {
  Start("", "AxisMap=0 1 2 3 4 5 6 7\n");
  TVXConfigBlock block;
  block.iMasterAxis = 0;
  block.iSlaveAxis = 2;
  block.dMasterSlaveRatio = 0.5;
  block.bAxisReversed[1] = 1;
  tvx_->SetConfig(block);
  tvx_->m_dMasterAxisOffset = 2.0;

  const double targets[] = {1, 2, 3};
  tvx_->SetPositions(targets);
  // Only the sign of the reversed axis is changed on the way out. The slave's target is written as
  // given, and the last known positions are forgotten so that the next read reports every axis as
  // changed.
  EXPECT_EQ(w_->Calls(), (Calls{"PutPos(0,1)", "PutPos(1,-2)", "PutPos(2,3)"}));
  EXPECT_EQ(tvx_->m_bLastCmdKnown, 0);

  // Three polls of three axes each: the second poll changes only Y, from 20 to 21, and the third
  // only the master, from 10 to 11.
  w_->SetOutput("GetPos", {10, 20, 30, 10, 21, 30, 11, 21, 30});
  double out[3];
  std::uint32_t changed = 0;
  ASSERT_EQ(tvx_->GetPositions(out, &changed), 1);
  EXPECT_EQ(changed, 0x7u);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], -20);
  // The share of the slave's travel that comes from the master is taken out, counted from the
  // master's offset: 30 - 8 * 0.5 = 26.
  EXPECT_EQ(out[2], 30 - (10 - 2.0) * 0.5);
  EXPECT_EQ(tvx_->m_bLastCmdKnown, 0x7);
  EXPECT_EQ(tvx_->m_fLastCmdPos[1], 20.0f);  // the reading itself
  tvx_->GetPositions(out, &changed);
  EXPECT_EQ(changed, 0x2u);
  tvx_->GetPositions(out, &changed);
  EXPECT_EQ(changed, 0x5u);  // the master moved: the slave's bit too
}

TEST_F(CtvxMachineTest, RelativeMoveOfTheThirdAxis) {
  Start("DefaultErrorInput=116\n", "AxisMap=0 1 3 2 4 5 6 7\n");
  TVXConfigBlock block;
  // The reversal flag is indexed by controller axis: the third axis maps to 3, so flag 3 turns its
  // move of 0.5 into -0.5.
  block.bAxisReversed[3] = 1;
  tvx_->SetConfig(block);
  w_->SetOutput("GetMoveBufferID", {1, 1, 0});
  const std::uint64_t before = clock_.NowMs();
  EXPECT_TRUE(tvx_->MoveZRelative(0.5, 600));
  // The feed of 600 per minute becomes a speed of 600 / 60 = 10 per second. The move carries
  // buffer ID 1, and the wait polls until the controller answers 0, here at the third read.
  EXPECT_EQ(w_->Calls(), (Calls{"SetStopSwitchInput(3,0)", "setStopSwitchMode(3,0)", "PutMoveBufferID(3,1)",
                                "SetSpeed(3,10)", "SetMoveR(3,-0.5)", "SetFeedrateMode(3,0)", "GO(3)",
                                "GetMoveBufferID(3)", "GetMoveBufferID(3)", "GetMoveBufferID(3)"}));
  EXPECT_LT(clock_.NowMs() - before, 100u);

  // A move that never ends is given up after one second.
  w_->SetOutput("GetMoveBufferID", {1});
  const std::uint64_t start = clock_.NowMs();
  tvx_->MoveZRelative(0.5, 600);
  EXPECT_GE(clock_.NowMs() - start, 1000u);
  EXPECT_LT(clock_.NowMs() - start, 1100u);
}

}  // namespace
}  // namespace veld::testing
