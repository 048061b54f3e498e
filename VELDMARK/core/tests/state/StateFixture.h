/*
 * Builds the surroundings of a machine-state test. SetUp points the process-wide settings at a
 * fresh temporary folder, installs fakes for interpreter, shell, tooling and UI, and replaces two
 * initialisation steps so that ctl_init ends on the fake driver. It does not start the core: a
 * test first writes the profile or config it needs and then calls ctl_init itself. TearDown frees
 * a core that was started and takes the fakes out again.
 */
#pragma once
// A machine folder with "TestCtl.INI" (and optionally "TestCtl.cfg") and a core started on the
// fake driver table with the machine-state steps in force.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/testing/CtlFakes.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::test {

// Reads in binary so that line endings compare exactly; a file that cannot be opened gives an
// empty string.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class StateShell : public FakeShell {
 public:
  int firstIndex = 10;
  bool resourceExists = true;
  int imagesAdded = 0;
  int AddIndicatorImage(bool, const char*, int, int* first) override {
    ++imagesAdded;
    *first = firstIndex;
    return 0;
  }
  bool HasBitmapResource(int) override { return resourceExists; }
};

class MachineFolderTest : public ::testing::Test {
 protected:
  static bool InstallFakeDriver(CtlCore* core) {
    core->driver = &CurrentFakeDriver()->table;
    core->controllerKind = kCtlKindSimulation;
    return true;
  }
  // Every handler and expander starts as null, so a test sees only the entries it fills in itself.
  static bool FinishFake(CtlCore* core) {
    core->handlers = std::make_unique<CtlHandlerTable>();
    core->handlers->fill(nullptr);
    core->expanders = std::make_unique<CtlExpandTable>();
    core->expanders->fill(nullptr);
    core->nodeLimit = 1;
    return true;
  }

  void SetUp() override {
    folder = vm::testing::MakeTempFolder("machine");
    CMachineSettings& settings = GetMachineSettings();
    settings.SetMachineDir(folder.string().c_str());
    settings.SetMachineProfileName("TestCtl");
    settings.SetMachineConfigFile((folder / "TestCtl.cfg").string().c_str());
    ctl_set_interpreter_link(&interp);
    ctl_set_shell(&shell);
    ctl_set_tooling(&tooling);
    // Has to run before the two assignments below, which must have the last word on their steps.
    ctl_install_machine_state_steps();
    CtlInitSteps& steps = ctl_services().steps;
    steps.installSimulation = &InstallFakeDriver;
    steps.finishSimulation = &FinishFake;
    SetUiPort(&ui);
  }
  void TearDown() override {
    // A test may never have started the core, hence the check. The core is freed while the
    // services and fakes are still installed.
    if (ctl_node_pool_exists()) ctl_free(&core);
    ctl_reset_services();
    SetUiPort(nullptr);
    GetMachineSettings().SetMachineConfigFile(nullptr);
  }

  std::filesystem::path ProfilePath() const { return folder / "TestCtl.INI"; }
  void WriteProfile(const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // ctl_init reads it.
    std::ofstream(ProfilePath(), std::ios::binary) << text;
  }
  void WriteConfig(const std::string& text) {
    std::ofstream(folder / "TestCtl.cfg", std::ios::binary) << text;
  }
  std::string Profile() const { return ReadWholeFile(ProfilePath()); }

  std::filesystem::path folder;
  FakeDriver driver;
  FakeInterpreter interp;
  StateShell shell;
  FakeTooling tooling;
  ScriptedUiPort ui;
  // Declared last and so destroyed first, while the driver table it points to still exists.
  CtlCore core;
};

}  // namespace veld::test
