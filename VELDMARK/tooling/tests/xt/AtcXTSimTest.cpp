// The simulated XT changer on its software link, and the changer's threads together: the
// polling thread, a command loop, the controller manager's status hook and the reset, run at
// once against one controller manager (the lock order between the link and the I/O section).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "XtSettingsFile.h"
#include "XtTestChanger.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/ToolingServices.h"
#include "platform/sys/Clock.h"

namespace veld::test {
namespace {

bool Soon(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

class XtSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiPort(&ui);
    machine.WriteFile("ATC.CFG", XtSettingsFile("0x7000"));
    tvx.m_pfnInputHook = &PassingHook;
  }
  void TearDown() override { SetUiPort(nullptr); }
  bool InputOn(int n) {
    std::lock_guard io(tvx.GetTVXIOCritSection());
    return tvx.IsInputOn(n);
  }

  ScriptedUiPort ui;
  XtMachine machine;
  CTVX tvx;
};

TEST_F(XtSimTest, TheSimulatedUnitAlwaysConnectsAndReportsASafeReadyChanger) {
  vm::sys::ManualClock clock{1000, false};
  vm::sys::ScopedClock useClock{clock};
  CAtcXTSim sim;
  sim.m_pTVX = &tvx;
  sim.m_bEnabled = 1;
  ASSERT_TRUE(sim.InitChanger(1, 0));
  EXPECT_EQ(sim.m_wFirmware, 0x0221);
  EXPECT_TRUE(sim.m_pLink->IsHostMode());
  EXPECT_TRUE(ui.MessageBoxes().empty());
  // The first poll, one period on.
  clock.WaitForWaiters(1);
  clock.Advance(100);
  ASSERT_TRUE(Soon([&] { return InputOn(kXtInToolClamped); }));
  EXPECT_EQ(sim.m_dwStatus.load(), 0x150000u);
  EXPECT_EQ(sim.m_wStatus2.load(), 2);
  for (int n : {176, 178, 180, kXtInReady}) EXPECT_TRUE(InputOn(n)) << n;
  for (int n : {160, 161, 162, kXtInDrawbarOpen, 177, 179, 181}) EXPECT_FALSE(InputOn(n)) << n;
  EXPECT_EQ(sim.GetSpindleToolState(), kSpindleClamped);
  EXPECT_FALSE(sim.IsNotInSafeState());
  // A command clears the ready input until the next poll.
  EXPECT_EQ(sim.SendSimpleCommand21(), kXtOk);
  EXPECT_FALSE(InputOn(kXtInReady));
  clock.WaitForWaiters(1);
  clock.Advance(100);
  ASSERT_TRUE(Soon([&] { return InputOn(kXtInReady); }));
  // The application's exit ends the poll; the close finds it ended.
  ExitApplication exiting;
  sim.OnClose(nullptr);
  EXPECT_FALSE(sim.m_pLink->IsHostMode());
  EXPECT_EQ(tvx.m_pfnInputHook, &PassingHook);
}

// The real controller's changer command blocks find the XT changers (and only them) through the
// tooling services, and their commands and pending error reach the unit through that interface.
TEST_F(XtSimTest, TheChangerCommandBlocksDriveTheSimulatedUnitThroughTheToolingServices) {
  vm::sys::ManualClock clock{1000, false};
  vm::sys::ScopedClock useClock{clock};
  ToolingServices services;
  std::unique_ptr<CATC> plain(services.CreatePlainChanger());
  EXPECT_EQ(services.SerialChanger(plain.get()), nullptr);
  EXPECT_EQ(services.SerialChanger(nullptr), nullptr);
  std::unique_ptr<CATC> made(services.CreateChanger("xtsim"));
  ASSERT_NE(made, nullptr);
  auto* sim = dynamic_cast<CAtcXTSim*>(made.get());
  ASSERT_NE(sim, nullptr);
  CtlSerialChanger* xt = services.SerialChanger(made.get());
  ASSERT_EQ(xt, static_cast<CtlSerialChanger*>(sim));
  sim->m_pTVX = &tvx;
  sim->m_bEnabled = 1;
  ASSERT_TRUE(sim->InitChanger(1, 0));
  const std::function<int()> commands[] = {
      [&] { return xt->SendStationCommand25(3); }, [&] { return xt->SendStationCommand26(3); },
      [&] { return xt->SendSimpleCommand14(); },   [&] { return xt->SendSimpleCommand18(); },
      [&] { return xt->SendSimpleCommand19(); },   [&] { return xt->SendSimpleCommand22(); },
      [&] { return xt->SendSimpleCommand27(); },   [&] { return xt->SendSimpleCommand28(); },
      [&] { return xt->SendSimpleCommand29(); },   [&] { return xt->SendSimpleCommand40(); }};
  for (std::size_t i = 0; i < std::size(commands); ++i) EXPECT_EQ(commands[i](), kXtOk) << i;
  EXPECT_EQ(xt->SetPendingError(7), 0);
  EXPECT_EQ(sim->m_nPendingError.load(), 7);
  EXPECT_EQ(xt->TakePendingError(), 7);
  EXPECT_EQ(xt->TakePendingError(), 0);
  ExitApplication exiting;
  sim->OnClose(nullptr);
}

// The polling thread (period 0: it polls as fast as it can), a command loop that also holds the
// link across commands, the service thread's status hook with spindle and power changes, and the
// dialog's reset, all at once. Run under ThreadSanitizer to see lock-order inversions.
TEST_F(XtSimTest, PollingCommandsTheStatusHookAndTheResetRunTogether) {
  vm::sys::ManualClock clock{1000, true};
  vm::sys::ScopedClock useClock{clock};
  CAtcXTSim sim;
  sim.m_nPollPeriod = 0;
  sim.m_pTVX = &tvx;
  sim.m_bEnabled = 1;
  ASSERT_TRUE(sim.InitChanger(1, 0));
  constexpr int kRounds = 3000;
  std::atomic<int> commandsDone{0};
  std::thread commands([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (i % 7 == 0) {
        CAtcXT::LinkHold hold(sim);
        sim.SendSimpleCommand27();
        sim.SendStationCommand25(i % 20);
      } else {
        sim.StepCarousel(i % 2 == 0);
      }
      (void)sim.GetSpindleToolState();
      commandsDone = i + 1;
    }
  });
  std::thread service([&] {
    for (int i = 0; i < kRounds; ++i) {
      std::lock_guard holdTvx(tvx.GetTVXCritSection());
      std::lock_guard io(tvx.GetTVXIOCritSection());
      Bits512_Clear(&tvx.m_InputChanged);
      Bits512_Clear(&tvx.m_OutputChanged);
      Bits512_Set(&tvx.m_OutputState, 0, i % 2 == 0);
      Bits512_Set(&tvx.m_OutputChanged, 0, true);
      if (i % 3 == 0) {
        Bits512_Set(&tvx.m_InputState, kXtInSpindleTurning, false);
        Bits512_Set(&tvx.m_InputChanged, kXtInSpindleTurning, true);
      }
      if (i % 500 == 250 || i % 500 == 260) {
        Bits512_Set(&tvx.m_InputState, kXtInUnitPowered, i % 500 == 260);
        Bits512_Set(&tvx.m_InputChanged, kXtInUnitPowered, true);
      }
      tvx.m_pfnInputHook(&tvx);
    }
  });
  // The UI thread: re-initialisations after power-on and the dialog's reset.
  int resets = 0;
  for (; resets < 3; ++resets) {
    EXPECT_TRUE(sim.InitChanger(0, 0));
    ui.RunPending();
  }
  while (commandsDone < kRounds) {
    ui.RunPending();
    std::this_thread::yield();
  }
  commands.join();
  service.join();
  ui.RunPending();
  EXPECT_EQ(resets, 3);
  ExitApplication exiting;
  // The reset pulsed the unit's reset line and left it off.
  EXPECT_FALSE(tvx.IsOutputOn(kXtOutResetPulse));
  sim.OnClose(nullptr);
  EXPECT_EQ(tvx.m_pfnInputHook, &PassingHook);
}

}  // namespace
}  // namespace veld::test
