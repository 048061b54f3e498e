#pragma once
// A simulation-control core on a temporary machine folder with the run machinery around it: the
// run thread, a UI thread of the scripted port whose message bar leaves the start pause at once
// and runs the end of the run, and a run host that records what the application is told.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "VELDMARK/core/CRunThread.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/core/testing/SimCoreSession.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"

namespace veld::test {

class RecordingRunHost : public CtlRunHost {
 public:
  std::vector<int> modes;
  std::vector<std::string> statusBar;
  std::atomic<bool> spaceDown{false};
  std::atomic<bool> controlDown{false};
  std::atomic<int> pumps{0};
  std::function<void()> onPump;
  int beeps = 0;

  bool PumpMessages() override {
    ++pumps;
    if (onPump) onPump();
    return true;
  }
  void SetRunMode(int mode) override { modes.push_back(mode); }
  void SetStatusBarText(const char* text) override {
    statusBar.push_back(text != nullptr ? text : "");
  }
  bool KeyDown(int key) override {
    if (key == kVkSpace) return spaceDown.load();
    if (key == kVkControl) return controlDown.load();
    return false;
  }
  void Beep() override { ++beeps; }
};

class FakeDocument : public CtlRunDocument {
 public:
  std::vector<bool> locks;
  std::vector<std::pair<int, int>> stopLines;
  std::string GetTitle() override { return "part.nc"; }
  void SetRunLock(bool locked) override { locks.push_back(locked); }
  void ShowStopLine(int line, int column) override { stopLines.emplace_back(line, column); }
};

// The handler of end-of-program blocks: the node ends the run with "Normal Program Stop".
inline int EndOfProgramHandler(void*, void* item, int phase) {
  if (phase == kPhasePrepare) static_cast<CtlMotionNode*>(item)->status = kCtlNormalStop;
  return 1;
}

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    interp.defaults[kNcEndOfProgram] = &EndOfProgramHandler;
    ctl_install_run_steps();
    ctl_set_run_host(&host);
    ui.SetMainWindow(&barWindow);
    ui.SetWindowHandler([this](WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                               std::intptr_t lparam) -> std::intptr_t {
      if (message == kMsgBarShowText) {
        areaTexts.push_back(lparam != 0 ? reinterpret_cast<const char*>(lparam) : "<clear>");
      } else if (message == kMsgBarPause) {
        pauses.push_back(static_cast<int>(wparam));
      } else if (message == kMsgBarRunEnd) {
        ctl_on_run_end(window, &core);
      }
      return 0;
    });
    ui.StartUiThread();
  }
  void TearDown() override {
    GetRunThread().Shutdown();
    if (auto exitEvent = vm::sys::FindNamedEvent(kAppExitEventName)) exitEvent->Reset();
    ui.StopUiLoop();
    if (ctl_node_pool_exists()) ctl_free(&core);
    ctl_reset_run_services();
    session.Stop();
  }

  bool Start(const std::string& profile = "") { return session.Start(profile); }
  // Runs fn on the UI thread and waits for it.
  void OnUi(std::function<void()> fn) {
    vm::sys::Event done(true, false);
    ASSERT_TRUE(ui.Post([&] {
      fn();
      done.Set();
    }));
    done.Wait();
  }
  void AddBlock(NcBlock* b) { interp.blocks.push_back(b); }
  void AddEnd() { AddBlock(nc_block_alloc(kNcEndOfProgram)); }
  void AddDwell(int ms) {
    NcBlock* b = nc_block_alloc(kNcDwell);
    b->dwellMs = ms;
    AddBlock(b);
  }
  // The end callback of the tests' own runs.
  static void Ended(CtlCore*, bool stopped, void* data) {
    auto* self = static_cast<RunFixture*>(data);
    self->stoppedResult = stopped;
    self->ended.Set();
  }
  bool StartRun() {
    bool started = false;
    OnUi([&] { started = ctl_run_start(&core, &Ended, this); });
    return started;
  }
  // Waits for the end of the run and for the UI thread to finish handling it.
  void WaitForEnd() {
    ended.Wait();
    OnUi([] {});
  }
  // Waits until the run started on the UI thread has ended and its end has been handled.
  void WaitRunDone() {
    while (ctl_run_in_progress()) std::this_thread::yield();
    OnUi([] {});
  }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> out;
    for (const MessageBoxRequest& box : ui.MessageBoxes()) out.push_back(box.text);
    return out;
  }

  vm::sys::ManualClock clock{5000, true};
  vm::sys::ScopedClock useClock{clock};
  FakeInterpreter interp;
  FakeShell shell;
  FakeTooling tooling;
  RecordingRunHost host;
  ScriptedUiPort ui;
  int barWindow = 0;
  std::vector<std::string> areaTexts;  // UI thread only
  std::vector<int> pauses;             // UI thread only
  vm::sys::Event ended{true, false};
  bool stoppedResult = false;
  CtlCore core;
  veld::testing::SimCoreSession session{core, "run", {&interp, &shell, &tooling, &ui}};
  std::filesystem::path folder = session.Folder();
};

}  // namespace veld::test
