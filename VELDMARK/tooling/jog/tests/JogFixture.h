/*
 * Gives the jog tests a simulated machine, a recording view and small helpers to read the outcome.
 * Panels and dialogs post into the view's queue, and nothing in it is handled until a test pops it
 * and passes it back. Simulated time moves only through Advance, so distances follow exactly from
 * feed and milliseconds. A test calls Start before it touches the core, and TearDown stops the
 * session again.
 */
#pragma once
// The demonstration mill on the simulation control with the manual clock, a scripted operator,
// and jog windows whose posted messages wait in a queue until the test delivers them.
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <utility>

#include "CommandsFixture.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/VeldMachinesHost.h"
#include "VELDMARK/tooling/jog/JogDialogs.h"
#include "VELDMARK/tooling/jog/JogKeys.h"
#include "VELDMARK/tooling/jog/JogPanel.h"
#include "platform/sys/Clock.h"
#include "platform/ui/KeyCodes.h"

namespace veld::test {

// Message 0 stands for a button command, with its id in code; otherwise message is kMsgJogPoll or
// kMsgJogKey, and kind matters only for key events.
struct Posted {
  int message;
  int code;
  int kind;
};

class FakeJogView : public JogPanelView, public JogModalView {
 public:
  bool HasFocus() override { return focus; }
  void TakeFocus() override { focus = true; }
  void FocusMainWindow() override {
    focus = false;
    ++mainFocus;
  }
  void StartTimer() override { timer = true; }
  void KillTimer() override { timer = false; }
  void PostPoll() override { posted.push_back({kMsgJogPoll, 0, 0}); }
  void PostKeyEvent(int code, int kind) override { posted.push_back({kMsgJogKey, code, kind}); }
  void PostCommand(int id) override { posted.push_back({0, id, 0}); }
  // It does not matter which key is in the set: one entry is enough to count as held.
  bool JogKeyHeld() override { return !held.empty(); }
  void LightButton(int id, bool lit) override {
    if (lit) lit_.insert(id);
    else lit_.erase(id);
  }
  void SetDefaultButton(int id) override { defaultButton = id; }
  bool CapsLockOn() override { return capsLock; }
  void ShowContact(bool contact) override { shownContact = contact; }

  bool focus = false;
  bool timer = false;
  int mainFocus = 0;
  std::deque<Posted> posted;
  std::set<int> held;
  std::set<int> lit_;
  int defaultButton = 0;
  bool capsLock = false;
  bool shownContact = false;
};

inline vm::ui::KeyEvent Key(int virtualKey, vm::ui::KeyTransition transition = vm::ui::KeyTransition::Press,
                            bool ctrl = false) {
  vm::ui::KeyEvent key;
  key.virtualKey = virtualKey;
  key.transition = transition;
  key.ctrl = ctrl;
  return key;
}

inline bool Enabled(vm::ui::DialogModel& dialog, int id) {
  // The cast is to a reference, so a dialog whose controls are not MemoryControls throws
  // std::bad_cast.
  return dynamic_cast<vm::ui::MemoryControls&>(dialog.Controls()).IsEnabled(id);
}

class JogTest : public ::testing::Test {
 protected:
  // The profile name is set before the session starts, so settings go to the session's own folder.
  // A failed ASSERT leaves only this helper, not the calling test.
  void Start(const std::string& profile = DemoProfile()) {
    GetAppProfile().SetProfileName((session.Folder() / "VELDMARK.ini").string());
    ASSERT_TRUE(session.Start(profile));
    ASSERT_EQ(ctl_update_status(&core), 1);
  }
  void TearDown() override {
    session.Stop();
    GetAppProfile().SetProfileName("");
  }
  // The arrow buttons drawn lit (the speed buttons left out).
  std::set<int> LitArrows() const {
    std::set<int> lit = view.lit_;
    // Relies on the speed button ids being consecutive from kIdSlow to kIdFast.
    for (int id = kIdSlow; id <= kIdFast; ++id) lit.erase(id);
    return lit;
  }
  void Advance(uint64_t ms) {
    clock.Advance(ms);
    // The update lets the simulation catch up with the new time; without it the positions would
    // stay old.
    ctl_update_status(&core);
  }
  double Pos(int axis) const { return core.axes[axis].pos; }
  // The result is a bit mask over the first four axes: X is 0x1, Y 0x2 and Z 0x4.
  int Moving() { return ctl_axes_moving(&core, 0xF); }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  // The machine-folder model runs with VELDMARK's host, as in the programs.
  veld::ScopedVeldMachinesHost machinesHost_;
  vm::sys::ManualClock clock{5000};
  vm::sys::ScopedClock useClock{clock};
  FakeJogView view;
  FakeInterpreter interp;
  NoticeShell shell;
  ScriptedUiPort ui;
  CtlCore core;
  // Declared last because it takes pointers to the members above: it is built after them and
  // destroyed before them.
  veld::testing::SimCoreSession session{core, "jog", {&interp, &shell, nullptr, &ui}};
};

}  // namespace veld::test
