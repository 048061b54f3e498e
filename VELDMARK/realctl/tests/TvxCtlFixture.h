#pragma once
// The fixture of the real-controller layer's tests: a core and a manager installed from the
// machine profile "VELD4K.INI" in a private folder, on the recording services and controller.

#include <gtest/gtest.h>

#include "CtvxFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/realctl/TvxCtl.h"

namespace veld::testing {

// Records what the core shows in the operator's message area, the pauses it enters and the
// spindle-fault dialogs (answered from `faultAnswer`).
class RecordingShell : public CtlShell {
 public:
  void ShowStatusMessage(CtlCore*, const char* text, int) override { messages.emplace_back(text ? text : ""); }
  bool EnterPause(CtlCore*, const char*) override {
    ++pauses;
    return true;
  }
  int ResetSpindleFault(CtlCore*) override {
    ++faultDialogs;
    return faultAnswer;
  }
  std::vector<std::string> messages;
  int pauses = 0;
  int faultDialogs = 0;
  int faultAnswer = 0;
};

class TvxCtlTest : public CtvxTest {
 protected:
  TvxCtlTest() {
    tvx_ctl_set_services(&services_);
    ctl_set_shell(&shell_);
  }
  ~TvxCtlTest() override {
    ctl_set_shell(nullptr);
    if (core_.driver != nullptr && tvx_ctl_context(&core_) != nullptr) ctl_slot<kSlotClose>(core_.driver)(&core_);
    tvx_ctl_set_services(nullptr);
    ctl_set_tooling(nullptr);
    GetMachineSettings().SetMachineConfigFile(nullptr);
  }
  // Writes the profile "VELD4K.INI" and runs the first stage.
  int Install(const std::string& settings = "") {
    std::ofstream(folder_ / "VELD4K.INI") << "[Settings]\nTVXCtlType=3\nNumAxes=3\n" << settings;
    core_.axisCount = 3;
    core_.axes = std::make_unique<CtlAxis[]>(4);
    for (int i = 0; i < 4; ++i) {
      core_.axes[i].letter = static_cast<std::uint8_t>("XYZA"[i]);
      core_.axes[i].bit = static_cast<std::uint8_t>(1 << i);
    }
    const int result = tvx_ctl_install(&core_);
    if (result == 1) services_.wrapper->ClearCalls();
    return result;
  }
  CTVX& Tvx() { return *tvx_ctl_manager(&core_); }
  // The manager's view of the machine's inputs and outputs.
  void SetInput(int n, bool on) { Bits512_Set(&Tvx().GetInputStateStruct(), n, on); }
  void SetOutputBit(int n, bool on) { Bits512_Set(&Tvx().GetOutputStateStruct(), n, on); }
  RecordingTVXWrapper& W() { return *services_.wrapper; }

  RecordingShell shell_;
  CtlCore core_;
  CtlDriverTable table_{};
};

}  // namespace veld::testing
