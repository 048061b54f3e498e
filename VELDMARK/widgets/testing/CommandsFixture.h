#pragma once
// The demonstration mill (3 axes, inch) started as the simulation control, with a scripted
// operator for the boxes and a modal runner that initialises a dialog model, lets the test type
// into it and press its buttons, and answers the dialog's result.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/VeldMachinesHost.h"
#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/core/testing/SimCoreSession.h"
#include "VELDMARK/widgets/ModalRunner.h"
#include "common/machines/SmartEditSite.h"
#include "platform/ui/DialogModel.h"
#include "platform/ui/Message.h"

namespace veld::test {

// The shell that counts the homing notices it is asked for.
class NoticeShell : public FakeShell {
 public:
  void RequestHomingWarning() override { ++homingNotices; }
  int homingNotices = 0;
};

class ScriptedModal : public ModalRunner {
 public:
  int DoModal(vm::ui::DialogModel& dialog) override {
    ++runs;
    dialog.OnInitDialog();
    if (script) script(dialog);
    return dialog.Ended() ? dialog.Result() : vm::ui::kIdCancel;
  }
  std::function<void(vm::ui::DialogModel&)> script;
  int runs = 0;
};

// Types into a numeric field as the operator does (the change, then the focus leaving later).
inline void Type(vm::ui::DialogModel& dialog, int id, const std::string& text) {
  dialog.Controls().SetText(id, text);
  if (auto* site = dynamic_cast<CSmartEditSite*>(&dialog)) {
    site->OnEditNotify((static_cast<std::uintptr_t>(EN_CHANGE) << 16) | static_cast<std::uintptr_t>(id), 0);
  }
}

inline std::string DemoProfile() {
  std::ifstream in(std::string(VELD_SAMPLES_DIR) + "/machines/DemoMill3/TestCtl.ini", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The demonstration profile with "key=old" replaced by "key=value" (the first occurrence).
inline std::string WithSetting(std::string profile, const std::string& from, const std::string& to) {
  const auto at = profile.find(from);
  if (at != std::string::npos) profile.replace(at, from.size(), to);
  return profile;
}

class CommandsTest : public ::testing::Test {
 protected:
  void Start(const std::string& profile) {
    ASSERT_TRUE(session.Start(profile));
    ASSERT_EQ(ctl_update_status(&core), 1);
  }
  void TearDown() override { session.Stop(); }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  // The machine-folder model runs with VELDMARK's host, as in the programs.
  veld::ScopedVeldMachinesHost machinesHost_;
  ScriptedModal modal;
  FakeInterpreter interp;
  NoticeShell shell;
  ScriptedUiPort ui;
  CtlCore core;
  veld::testing::SimCoreSession session{core, "commands", {&interp, &shell, nullptr, &ui}};
};

}  // namespace veld::test
