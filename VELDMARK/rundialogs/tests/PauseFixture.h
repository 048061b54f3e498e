#pragma once
// A core on the recording driver, a bar view and an application host that record what the
// pause asks of them.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/rundialogs/MsgBarHost.h"
#include "VELDMARK/rundialogs/MsgBarPause.h"

namespace veld::test {

class RecordingView : public MsgBarView {
 public:
  bool continueShown = false;
  bool stopShown = false;
  bool timer = false;
  int timerStarts = 0;
  int waits = 0;
  bool quitDuringWait = false;
  // Called on each pumping round of a wait (the operator acting meanwhile).
  std::function<void()> duringWait;

  void ShowContinue(bool shown) override { continueShown = shown; }
  void ShowStop(bool shown) override { stopShown = shown; }
  void StartPauseTimer() override {
    timer = true;
    ++timerStarts;
  }
  void KillPauseTimer() override { timer = false; }
  bool PauseTimerRunning() const override { return timer; }
  bool WaitWhile(const std::function<bool()>& busy, int) override {
    ++waits;
    for (int round = 0; busy() && round < 100; ++round) {
      if (duringWait) duringWait();
    }
    return !quitDuringWait;
  }
};

class RecordingHost : public MsgBarHost {
 public:
  CtlCore* core = nullptr;
  std::vector<std::string> sounds;
  std::vector<int> commands;
  std::vector<std::string> messages;
  int pauseShownChanges = 0;
  bool pauseShown = false;
  int jogDialogs = 0;
  bool jogAnswer = false;
  bool switchAnswer = true;
  std::vector<std::string> switched;
  int runEnds = 0;

  CtlCore* Core() override { return core; }
  void SetPauseShown(bool shown) override {
    pauseShown = shown;
    ++pauseShownChanges;
  }
  void PlaySoundAsync(const std::string& path) override { sounds.push_back(path); }
  bool RunJogModal(CtlCore*, const double*) override {
    ++jogDialogs;
    return jogAnswer;
  }
  void PostMainCommand(int command) override { commands.push_back(command); }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void OnRunEnd(vm::ui::WindowHandle, CtlCore*) override { ++runEnds; }
  bool SwitchRunDocument(const std::string& file) override {
    switched.push_back(file);
    return switchAnswer;
  }
};

// Records the program and start positions the pause hands to the interpreter.
class PositionLink : public CtlInterpreterLink {
 public:
  std::vector<std::array<double, 4>> positions;
  std::vector<std::array<double, 4>> starts;
  void SetProgramPosition(NcInterpreter*, const double p[4]) override {
    positions.push_back({p[0], p[1], p[2], p[3]});
  }
  void SetStartPosition(NcInterpreter*, const double p[4]) override { starts.push_back({p[0], p[1], p[2], p[3]}); }
  // Whether the interpreter holds lines it has read ahead of the machine.
  bool readAhead = false;
  bool HasBlocks(NcInterpreter*) override { return readAhead; }
  // Whether it still reads up to a run's start line.
  bool upToStartLine = false;
  bool RunningUpToStartLine(NcInterpreter*) override { return upToStartLine; }
};

// A core on the recording driver with a host that answers for it.
struct PauseRig {
  PauseRig() {
    core.driver = &driver.table;
    core.axisCount = 3;
    core.axes = std::make_unique<CtlAxis[]>(3);
    core.capabilities.store(kCapPause);
    core.description = "Demo Mill";
    host.core = &core;
    ctl_set_interpreter_link(&link);
  }
  ~PauseRig() {
    core.interpreter = nullptr;
    ctl_reset_services();
  }
  void SetAxes(double x, double y, double z) {
    core.axes[0].pos = x;
    core.axes[1].pos = y;
    core.axes[2].pos = z;
  }
  bool CorePaused() const { return (ctl_status(&core) & kStPaused) != 0; }
  NcInterpreter* InterpreterObject() { return reinterpret_cast<NcInterpreter*>(&interpreterDummy); }

  FakeDriver driver;
  CtlCore core;
  RecordingHost host;
  PositionLink link;
  int interpreterDummy = 0;
};

class PauseCoreTest : public ::testing::Test {
 protected:
  void SetAxes(double x, double y, double z) { rig.SetAxes(x, y, z); }
  bool CorePaused() const { return rig.CorePaused(); }

  PauseRig rig;
  FakeDriver& driver = rig.driver;
  CtlCore& core = rig.core;
  RecordingHost& host = rig.host;
  PositionLink& link = rig.link;
  RecordingView view;
};

}  // namespace veld::test
