#pragma once
// A core started as the simulation control on a machine folder, with the manual clock and no
// timing jitter.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRandom.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/SpindleTracker.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/testing/CtlFakes.h"
#include "platform/sys/Clock.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::test {

class DetailsShell : public FakeShell {
 public:
  std::vector<std::string> details;
  void ShowControlDetails(const char* text) override { details.push_back(text); }
};

class SimCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = vm::testing::MakeTempFolder("sim");
    GetMachineSettings().SetMachineDir(folder.string().c_str());
    GetSimClock().SetJitter(false);
    GetSimClock().Reset();
    ctl_set_interpreter_link(&interp);
    ctl_set_shell(&shell);
    ctl_set_tooling(&tooling);
    ctl_install_machine_state_steps();
    ctl_install_simulation_steps();
    SetUiPort(&ui);
  }
  void TearDown() override {
    if (ctl_node_pool_exists()) ctl_free(&core);
    ctl_reset_services();
    SetUiPort(nullptr);
    GetMachineSettings().SetMachineConfigFile(nullptr);
    GetSimClock().Reset();
    GetSimClock().SetJitter(true);
  }

  void WriteProfile(const std::string& text) {
    std::ofstream(folder / "TestCtl.ini", std::ios::binary) << text;
  }
  bool Start(const std::string& profile = "") {
    WriteProfile(profile);
    return ctl_init(&core, kCtlTypeSimulation);
  }
  // Advances the clock and runs a status poll.
  void Advance(uint64_t ms) {
    clock.Advance(ms);
    ctl_update_status(&core);
  }
  int Moving() { return ctl_axes_moving(&core, 0xF); }

  std::filesystem::path folder;
  vm::sys::ManualClock clock{5000};
  vm::sys::ScopedClock useClock{clock};
  FakeInterpreter interp;
  DetailsShell shell;
  FakeTooling tooling;
  ScriptedUiPort ui;
  CtlCore core;
};

}  // namespace veld::test
