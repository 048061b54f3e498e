#pragma once
// The simulation control as the tests start it: a temporary machine folder, the simulation clock
// without jitter, the core's services (interpreter link, shell, tooling) and UI port, the
// machine-state and simulation steps, and, on request, a text source for programs. Stop (or the
// session's end) undoes it all and frees the core, so a fixture declares its core and services
// before the session. Header-only: the tests that use it link the simulation control.

#include <filesystem>
#include <fstream>
#include <string>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/CtlTextSource.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::testing {

class SimCoreSession {
 public:
  struct Services {
    CtlInterpreterLink* link = nullptr;
    CtlShell* shell = nullptr;
    CtlTooling* tooling = nullptr;
    UiPort* ui = nullptr;
  };

  SimCoreSession(CtlCore& core, const char* folderName, const Services& services)
      : core_(core), folder_(vm::testing::MakeTempFolder(folderName)) {
    GetMachineSettings().SetMachineDir(folder_.string().c_str());
    GetSimClock().SetJitter(false);
    GetSimClock().Reset();
    ctl_set_interpreter_link(services.link);
    ctl_set_shell(services.shell);
    ctl_set_tooling(services.tooling);
    ctl_install_machine_state_steps();
    ctl_install_simulation_steps();
    SetUiPort(services.ui);
  }
  ~SimCoreSession() { Stop(); }
  SimCoreSession(const SimCoreSession&) = delete;
  SimCoreSession& operator=(const SimCoreSession&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  void WriteProfile(const std::string& text) const {
    std::ofstream(folder_ / "TestCtl.ini", std::ios::binary) << text;
  }
  // Writes the machine profile and starts the core as the simulation control.
  bool Start(const std::string& profile = "") const {
    WriteProfile(profile);
    return ctl_init(&core_, kCtlTypeSimulation);
  }
  // The core reads its programs from a text source of its own.
  CTextSource* AttachTextSource() {
    if (source_ == nullptr) source_ = TextSource_New();
    core_.textSource = source_;
    return source_;
  }

  // Frees the core and puts every service and setting back; once.
  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    if (source_ != nullptr) {
      ctl_release_all_nodes(&core_);
      ctl_unwind_text_sources(&core_);
      core_.textSource = nullptr;
      TextSource_Delete(source_);
      source_ = nullptr;
    }
    if (ctl_node_pool_exists()) ctl_free(&core_);
    ctl_reset_services();
    SetUiPort(nullptr);
    GetMachineSettings().SetMachineConfigFile(nullptr);
    GetMachineSettings().SetMachineDir(nullptr);
    GetSimClock().Reset();
    GetSimClock().SetJitter(true);
  }

 private:
  CtlCore& core_;
  std::filesystem::path folder_;
  CTextSource* source_ = nullptr;
  bool stopped_ = false;
};

}  // namespace veld::testing
