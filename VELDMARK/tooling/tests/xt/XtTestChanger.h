#pragma once
// An XT changer on the serial link for tests, standing in for the controller-driven classes:
// Connect makes the serial link, the polling thread runs the shared loop with a period the test
// chooses, and a successful command clears the ready input as theirs do. It records the link's
// losses. XtMachine points the machine settings at a fresh folder with a profile the test writes.
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "VELDMARK/core/MachineSettings.h"
#include "platform/sys/Event.h"
#include "VELDMARK/tooling/AtcXT.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::test {

// Sets the application's exit event for its life (the named event outlives one test otherwise).
class ExitApplication {
 public:
  ExitApplication() { exit_->Set(); }
  ~ExitApplication() { exit_->Reset(); }

 private:
  std::shared_ptr<vm::sys::Event> exit_ = vm::sys::OpenNamedEvent("QOVAVeldAppExit", true, false);
};

class XtMachine {
 public:
  explicit XtMachine(const std::string& profile = "[Settings]\n") {
    std::ofstream(folder / "XtTest.INI", std::ios::binary) << profile;
    GetMachineSettings().SetMachineDir((folder.string() + "/").c_str());
    GetMachineSettings().SetMachineProfileName("XtTest");
  }
  ~XtMachine() { GetMachineSettings().SetMachineDir(nullptr); }
  void WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream(folder / name, std::ios::binary) << content;
  }
  std::filesystem::path folder = vm::testing::MakeTempFolder("xtmachine");
};

// A controller-manager input hook that does nothing, in place of the built-in input processing.
inline void PassingHook(CTVX*) {}

class PtyXtChanger : public CAtcXT {
 public:
  ~PtyXtChanger() override { StopPolling(); }
  int Connect(int open) override {
    if (open) m_pLink = std::make_unique<CAtcXTCommRobust>();
    return CAtcXT::Connect(open);
  }
  int SendCommand(const XTCommand& command) override {
    const int result = CAtcXT::SendCommand(command);
    if (result == kXtOk) ClearReadyAfterSend();
    return result;
  }
  int CommThread() override { return RunPollingLoop(pollPeriod, false); }
  int OnLinkLost(const char* operation, int code) override {
    lost.emplace_back(operation, code);
    return CAtcXT::OnLinkLost(operation, code);
  }
  void StopPollingForTest() { StopPolling(); }
  // Threads of this changer that wait on the clock when idle: the polling thread once started.
  std::size_t PollingThreads() { return m_bThreadStarted && !m_evThreadDone.IsSet() ? 1 : 0; }

  std::uint32_t pollPeriod = 100;
  std::vector<std::pair<std::string, int>> lost;
};

}  // namespace veld::test
