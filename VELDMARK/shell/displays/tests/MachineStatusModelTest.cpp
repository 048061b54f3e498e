// The machine status strip without widgets: the indicator's letters, report and blink, the
// condition flags of the core and of the real controller's fake, the effective feed and
// speed, and the gauges.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/widgets/InfoManager.h"
#include "VELDMARK/shell/displays/MachineStatusModel.h"
#include "platform/sys/Clock.h"

namespace {

class FakeSignals : public ControllerSignals {
 public:
  bool InputOn(int n) override { return on.count(n) != 0; }
  int Analog(int channel) override { return analog[channel]; }
  int MoveBufferSize() override { return size; }
  int BufferSpace() override { return space; }
  std::uint32_t Options() override { return options; }
  bool ChangerOperational() override { return changer; }
  std::set<int> on{119, 34, 4};  // powered, key switch off, air good
  std::map<int, int> analog;
  int size = 64;
  int space = 64;
  std::uint32_t options = 0;
  bool changer = false;
};


TEST(ErrorIndicator, LettersAndReportOfTheConditions) {
  struct Case {
    std::uint32_t flags;
    const char* text;
    const char* report;
  };
  const Case cases[] = {
      {0, "Press for Error Report", "No Errors to Report"},
      {kErrPower, "P ", "Power: \tMachine Power Off\n\tPress Machine's ON button to restore power"},
      {kErrEStop | 0x1, "E +X ",
       "E-Stop:\tEmergency Stop Pressed\n\tRelease E-Stop to operate machine\n"
       "Limits:\tPositive X Limit Hit - Move away from limit."},
      {0x1 | 0x4 | 0x40 | 0x400, "+X -Z ",
       "Limits:\tPositive X Limit Hit - Move away from limit.\n\tNegative Z Software Limit Hit - Move away from "
       "limit."},
      {kErrDoor | kErrAir | kErrKeylock, "K D A ",
       "Keylock:  Machine Keylock Activated\n\tUnlock machine to operate it\n"
       "Door:\tDoor Opened\n\tClose Door to operate spindle or run a program\n"
       "Air:\tAir Pressure is low\n\tAir Devices may not function properly"},
      {kErrSpindleFault | kErrSpindleHot | kErrEncoder | kErrShutdown, "S Enc T F ",
       "Encoder:  Encoder Error Detected\n\tRefer to User's Guide or contact Technical Support\n"
       "Shutdown:  Machine Shutting Down\n\tPress Machine's ON button to restore power\n"
       "Spindle Hot:  Spindle Temperature too high.\n\tWait for spindle to cool before continuing.\n"
       "Spindle Fault:  Spindle Reported a Fault.\n\tUse 'Setup Spindle' dialog to reset spindle"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorIndicatorModel::Text(c.flags), c.text) << std::hex << c.flags;
    EXPECT_EQ(ErrorIndicatorModel::Report(c.flags), c.report) << std::hex << c.flags;
  }
}

TEST(ErrorIndicator, ANewConditionRestartsTheBlink) {
  using Look = ErrorIndicatorModel::Look;
  ErrorIndicatorModel indicator;
  EXPECT_TRUE(indicator.Update(0, 0));  // the first update always shows
  EXPECT_EQ(indicator.CurrentLook(), Look::Default);
  EXPECT_FALSE(indicator.Update(0, 500));
  // A condition: white on red at once, then toggling every second.
  EXPECT_TRUE(indicator.Update(kErrEStop, 1000));
  EXPECT_EQ(indicator.CurrentText(), "E ");
  EXPECT_EQ(indicator.CurrentLook(), Look::WhiteOnRed);
  EXPECT_FALSE(indicator.Update(kErrEStop, 1999));
  EXPECT_TRUE(indicator.Update(kErrEStop, 2000));
  EXPECT_EQ(indicator.CurrentLook(), Look::RedOnWhite);
  // A further condition restarts it although one was shown; the same flags again do not.
  EXPECT_TRUE(indicator.Update(kErrEStop | kErrDoor, 2500));
  EXPECT_EQ(indicator.CurrentLook(), Look::WhiteOnRed);
  EXPECT_EQ(indicator.CurrentText(), "E D ");
  EXPECT_FALSE(indicator.Update(kErrEStop | kErrDoor, 3000));
  EXPECT_TRUE(indicator.Update(kErrEStop | kErrDoor, 3500));
  EXPECT_EQ(indicator.CurrentLook(), Look::RedOnWhite);
  // Fewer conditions rebuild the text without restarting the blink.
  EXPECT_TRUE(indicator.Update(kErrDoor, 3600));
  EXPECT_EQ(indicator.CurrentLook(), Look::RedOnWhite);
  EXPECT_TRUE(indicator.Update(0, 3700));
  EXPECT_EQ(indicator.CurrentLook(), Look::Default);
}

TEST(MachineErrorFlags, TheSimulationShowsLimitsDoorAndEStopAndPowerOffHidesTheRest) {
  veld::CtlCore core;
  core.limitHitAxes.store(0x3);
  core.limitHitDirection.store(0x1);  // X on its positive limit, Y on its negative one
  core.interlocks.store(0x3);
  EXPECT_EQ(MachineErrorFlags(core, nullptr), 0x3u | 0x20u | kErrDoor | kErrEStop);
  FakeSignals fake;
  fake.on = {116, 117, 125, 126};  // no power
  EXPECT_EQ(MachineErrorFlags(core, &fake), kErrPower);
  fake.on.insert(119);
  EXPECT_EQ(MachineErrorFlags(core, &fake), 0x3u | 0x20u | kErrDoor | kErrEStop | kErrEncoder | kErrShutdown |
                                                   kErrKeylock | kErrSpindleHot | kErrSpindleFault);
  // Low air counts only where air is used.
  core.limitHitAxes.store(0);
  core.interlocks.store(0);
  fake.on = {119, 34};
  EXPECT_EQ(MachineErrorFlags(core, &fake), 0u);
  fake.changer = true;
  EXPECT_EQ(MachineErrorFlags(core, &fake), kErrAir);
  fake.changer = false;
  fake.options = 0x10;
  EXPECT_EQ(MachineErrorFlags(core, &fake), kErrAir);
}


class MachineStatusModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_.feeds.maxFeed = 120;
    core_.feeds.rapidFeed = 200;
    core_.feedOverride = 1.5;
    core_.spindleOverride = 1.0;
    core_.minSpindleSpeed = 500;
    core_.maxSpindleSpeed = 10000;
    model_.SetRedraw([this](std::uint32_t parts) { parts_ |= parts; });
    model_.SetVisible(true);
    manager_.AddDisplay(&core_, &model_);
  }
  veld::CtlCore core_;
  MachineStatusModel model_;
  CInfoManager manager_;
  std::uint32_t parts_ = 0;
};


TEST_F(MachineStatusModelTest, FeedAndSpeedWithTheirOverrides) {
  core_.statusWord.store(veld::kStFeedOverride);
  model_.FeedChanged(100, 0);
  EXPECT_EQ(model_.FeedText(), "120.0");  // 150 is above the maximum
  core_.feedOverride = 0.5;
  model_.Refresh(&core_);
  EXPECT_EQ(model_.FeedText(), "50.0");
  // Without bit 0x200 the override is not in effect.
  core_.statusWord.store(0);
  model_.Refresh(&core_);
  EXPECT_EQ(model_.FeedText(), "100.0");
  // A rapid shows the rapid rate, unchanged by the override unless rapids follow it.
  core_.units = 1;
  model_.FeedChanged(0, 1);
  EXPECT_EQ(model_.FeedText(), "5080.0");
  core_.statusWord.store(veld::kStRealRapidOption | veld::kStFeedOverride);
  core_.feedOverride = 0.25;
  model_.FeedChanged(0, 1);
  EXPECT_EQ(model_.FeedText(), "1270.0");

  model_.SpindleChanged(100);
  EXPECT_EQ(model_.SpeedText(), "500");  // below the minimum
  core_.spindleOverride = 1.5;
  model_.SpindleChanged(8000);
  EXPECT_EQ(model_.SpeedText(), "10000");
  core_.spindleOverride = 0.5;
  parts_ = 0;
  model_.Refresh(&core_);
  EXPECT_EQ(model_.SpeedText(), "4000");
  EXPECT_NE(parts_ & MachineStatusModel::kSpeed, 0u);
}

TEST_F(MachineStatusModelTest, GaugesFollowTheRealControllerAndKeepTheirValuesWithout) {
  core_.interlocks.store(0x1);
  model_.Refresh(&core_);
  EXPECT_EQ(model_.Indicator().CurrentText(), "E ");
  EXPECT_EQ(model_.QueueGauge().value, 0);
  FakeSignals fake;
  fake.space = 16;
  fake.analog[10] = 40;
  fake.analog[12] = 70;
  fake.on.insert(115);
  model_.SetSignals(&fake);
  parts_ = 0;
  model_.Refresh(&core_);
  EXPECT_EQ(model_.QueueGauge().value, 75);
  EXPECT_EQ(model_.LoadGauge().value, 40);
  EXPECT_EQ(model_.LoadGauge().colour, 0x0000FFu);  // overloaded: red
  EXPECT_EQ(model_.AirGauge().value, 70);
  EXPECT_EQ(model_.AirGauge().colour, 0x00FF00u);
  EXPECT_NE(parts_ & MachineStatusModel::kGauges, 0u);
  fake.options = 0x80;
  fake.on.erase(4);
  model_.Refresh(&core_);
  EXPECT_EQ(model_.AirGauge().value, 100);
  // The fake go (simulation): the gauges keep what they showed.
  model_.SetSignals(nullptr);
  model_.Refresh(&core_);
  EXPECT_EQ(model_.QueueGauge().value, 75);
  // A hidden strip does nothing.
  model_.SetVisible(false);
  core_.interlocks.store(0);
  model_.Refresh(&core_);
  EXPECT_EQ(model_.Indicator().CurrentText(), "E ");
  // Pressing the indicator: its report.
  EXPECT_EQ(model_.Press(0), "E-Stop:\tEmergency Stop Pressed\n\tRelease E-Stop to operate machine");
}

}  // namespace
