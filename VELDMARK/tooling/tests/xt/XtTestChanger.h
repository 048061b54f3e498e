#pragma once
// The controller-driven XT changer for tests over a pseudo-terminal, and XtMachine, which points
// the machine settings at a fresh folder with a profile the test writes.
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

// The controller-driven XT changer on its serial link, with what the tests watch: the link's
// losses and whether its polling thread runs.
class PtyXtChanger : public CTVXXTAtc {
 public:
  int OnLinkLost(const char* operation, int code) override {
    lost.emplace_back(operation, code);
    return CAtcXT::OnLinkLost(operation, code);
  }
  void StopPollingForTest() { StopPolling(); }
  // Threads of this changer that wait on the clock when idle: the polling thread once started.
  std::size_t PollingThreads() { return m_bThreadStarted && !m_evThreadDone.IsSet() ? 1 : 0; }

  std::vector<std::pair<std::string, int>> lost;
};

}  // namespace veld::test
