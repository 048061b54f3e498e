// The oxygen-sensor monitor on the real controller's double: its installation and delay limits,
// scripted service passes on the injectable clock, the alarm on the UI thread and the hooks it
// chains.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "TvxCtlFixture.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/tooling/AtcQuillon.h"
#include "VELDMARK/tooling/AtcUi.h"

namespace veld::testing {
namespace {

void PassingHook(CTVX*) {}

// The alarm dialog as the monitor asks for it.
class AlarmUi : public AtcUi {
 public:
  void RunO2Alarm(CtlCore* core, CTVX* tvx, int output) override {
    ++alarms;
    shownCore = core;
    shownTvx = tvx;
    shutdownOutput = output;
  }
  int alarms = 0;
  CtlCore* shownCore = nullptr;
  CTVX* shownTvx = nullptr;
  int shutdownOutput = 0;
};

class QuillonAlarmTest : public TvxCtlTest {
 protected:
  void SetUp() override { SetAtcUi(&ui); }
  void TearDown() override { SetAtcUi(nullptr); }
  // Starts the controller with the settings and installs the monitor as the core's start does.
  void Start(const std::string& settings) {
    ASSERT_EQ(Install(settings), 1);
    Tvx().m_pfnInputHook = &PassingHook;  // the built-in input processing stays out of the way
    SetOutputBit(kQuillonOutShutdown, true);
    ASSERT_EQ(Monitor().Install(&core_), 0);
  }
  static QuillonAlarmMonitor& Monitor() { return GetQuillonAlarmMonitor(); }
  // One service pass in which input n (none: -1) switches.
  void Pass(int n = -1, bool on = false) {
    Bits512_Copy(&Tvx().m_PrevInputState, &Tvx().m_InputState);
    if (n >= 0) SetInput(n, on);
    std::lock_guard holdTvx(Tvx().GetTVXCritSection());
    std::lock_guard hold(Tvx().GetTVXIOCritSection());
    Tvx().m_pfnInputHook(&Tvx());
  }
  // Runs what was posted to the UI thread.
  void RunUi() { ui_.RunPending(); }

  AlarmUi ui;
};

TEST_F(QuillonAlarmTest, TheDelayIsLimitedTo268435456MsAndTheMonitorStaysOutWithoutEnableQuillon) {
  struct Case {
    const char* settings;
    std::uint32_t delay;
  };
  const Case cases[] = {
      {"EnableQuillon=1\nO2SensorDelay=300000000\n", 268435456u},
      {"EnableQuillon=1\nO2SensorDelay=-5\n", 268435456u},
      {"EnableQuillon=1\nO2SensorDelay=268435456\n", 268435456u},
      {"EnableQuillon=1\nO2SensorDelay=5000\n", 5000u},
      {"EnableQuillon=1\n", 200u},
  };
  for (const Case& c : cases) {
    Start(c.settings);
    EXPECT_TRUE(Monitor().Installed()) << c.settings;
    EXPECT_EQ(Monitor().Delay(), c.delay) << c.settings;
    EXPECT_FALSE(Tvx().IsOutputOn(kQuillonOutShutdown)) << c.settings;  // switched off at install
    ctl_slot<kSlotClose>(core_.driver)(&core_);
    EXPECT_FALSE(Monitor().Installed());
  }
  Start("EnableQuillon=0\nO2SensorDelay=5\n");
  EXPECT_FALSE(Monitor().Installed());
  EXPECT_EQ(Tvx().m_pfnInputHook, &PassingHook);
  EXPECT_TRUE(Tvx().IsOutputOn(kQuillonOutShutdown));
}

TEST_F(QuillonAlarmTest, ASensorOnForTheWholeDelayStopsTheSpindleAndRaisesTheAlarmOnTheUiThread) {
  Start("EnableQuillon=1\nO2SensorDelay=500\n");
  SetOutputBit(kQuillonOutSpindle, true);
  Pass(kQuillonInO2Sensor, true);
  EXPECT_TRUE(Monitor().SensorActive());
  clock_.Advance(499);
  Pass();
  EXPECT_TRUE(Tvx().IsOutputOn(kQuillonOutSpindle));
  RunUi();
  EXPECT_EQ(ui.alarms, 0);
  clock_.Advance(1);
  Pass();
  EXPECT_FALSE(Tvx().IsOutputOn(kQuillonOutSpindle));
  EXPECT_EQ(Monitor().Deadline(), 0u);
  EXPECT_EQ(ui.alarms, 0);  // the dialog waits for the UI thread
  RunUi();
  EXPECT_EQ(ui.alarms, 1);
  EXPECT_EQ(ui.shownCore, &core_);
  EXPECT_EQ(ui.shownTvx, &Tvx());
  EXPECT_EQ(ui.shutdownOutput, kQuillonOutShutdown);
  EXPECT_EQ(ctl_status(&core_) & kQuillonAlarmStatus, kQuillonAlarmStatus);
  // Once raised, the alarm does not repeat while the sensor stays on.
  clock_.Advance(5000);
  Pass();
  RunUi();
  EXPECT_EQ(ui.alarms, 1);
}

TEST_F(QuillonAlarmTest, ASensorThatGoesOffBeforeTheDelayClearsTheDeadlineAndRaisesNothing) {
  Start("EnableQuillon=1\nO2SensorDelay=500\n");
  Pass(kQuillonInO2Sensor, true);
  EXPECT_NE(Monitor().Deadline(), 0u);
  clock_.Advance(300);
  Pass(kQuillonInO2Sensor, false);
  EXPECT_EQ(Monitor().Deadline(), 0u);
  EXPECT_FALSE(Monitor().SensorActive());
  for (int i = 0; i < 5; ++i) {
    clock_.Advance(500);
    Pass();
  }
  RunUi();
  EXPECT_EQ(ui.alarms, 0);
}

TEST_F(QuillonAlarmTest, TheDeadlineHoldsAcrossTheTickCountsWrap) {
  Start("EnableQuillon=1\nO2SensorDelay=500\n");
  // Just before the 32-bit tick count wraps.
  clock_.Set(0x100000000ull - 200);
  Pass(kQuillonInO2Sensor, true);
  clock_.Advance(400);
  Pass();
  RunUi();
  EXPECT_EQ(ui.alarms, 0);
  clock_.Advance(100);
  Pass();
  RunUi();
  EXPECT_EQ(ui.alarms, 1);
}

TEST_F(QuillonAlarmTest, ThePowerInputGoingOffSwitchesTheShutdownOutputOff) {
  Start("EnableQuillon=1\n");
  Pass(kQuillonInPowered, true);
  SetOutputBit(kQuillonOutShutdown, true);
  Pass();
  EXPECT_TRUE(Tvx().IsOutputOn(kQuillonOutShutdown));
  Pass(kQuillonInPowered, false);
  EXPECT_FALSE(Tvx().IsOutputOn(kQuillonOutShutdown));
}

TEST_F(QuillonAlarmTest, ItsDriverSlotsPassOnAndTheCloseHandsTheInputHookBack) {
  Start("EnableQuillon=1\n");
  EXPECT_NE(Tvx().m_pfnInputHook, &PassingHook);
  ctl_set_status_flag(&core_, kQuillonClearedAtPauseEnd | kStSoftLimits, true);
  ctl_slot<kSlotFinishPause>(core_.driver)(&core_);
  EXPECT_EQ(ctl_status(&core_) & kQuillonClearedAtPauseEnd, 0u);
  EXPECT_NE(ctl_status(&core_) & kStSoftLimits, 0u);
  EXPECT_NE(ctl_slot<kSlotRunEnd>(core_.driver)(&core_), 0);
  // A second start of the same core chains nothing twice.
  ASSERT_EQ(Monitor().Install(&core_), 0);
  SetOutputBit(kQuillonOutSpindle, true);
  Pass(kQuillonInO2Sensor, true);
  clock_.Advance(200);
  Pass();
  RunUi();
  EXPECT_EQ(ui.alarms, 1);
  ctl_slot<kSlotClose>(core_.driver)(&core_);
  EXPECT_EQ(Monitor().Controller(), nullptr);
}

}  // namespace
}  // namespace veld::testing
