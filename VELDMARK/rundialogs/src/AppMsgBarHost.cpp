/*
 * Answers the message bar's requests from callbacks and a main window supplied from outside. An
 * unset callback leaves the request without effect or gives a fixed answer: no jog, no switch,
 * command allowed. Requests for the main window travel as messages to its handle, posted or sent,
 * and are dropped while main_ is null; only the focus is set on its widget directly.
 */
#include "VELDMARK/rundialogs/AppMsgBarHost.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/rundialogs/RunDialogIds.h"
#include "platform/ui/Window.h"

namespace veld {

CtlCore* AppMsgBarHost::Core() {
  if (appCore) {
    // A callback that answers null falls through to the base class, so the process's core is still
    // found.
    if (CtlCore* core = appCore()) return core;
  }
  return MsgBarHost::Core();
}

void AppMsgBarHost::SetPauseShown(bool shown) {
  if (pauseShown) pauseShown(shown);
}

bool AppMsgBarHost::RunJogModal(CtlCore* core, const double pausePosition[4]) {
  return jogModal ? jogModal(core, pausePosition) : false;
}

void AppMsgBarHost::PostMainCommand(int command) {
  if (main_ != nullptr) {
    vm::ui::PostMessage(main_->Handle(), vm::ui::kMsgCommand, static_cast<vm::ui::WParam>(command));
  }
}

void AppMsgBarHost::SendMainCommand(int command) {
  if (main_ != nullptr) {
    vm::ui::SendMessage(main_->Handle(), vm::ui::kMsgCommand, static_cast<vm::ui::WParam>(command));
  }
}

void AppMsgBarHost::FocusMainWindow() {
  if (main_ == nullptr || main_->Widget() == nullptr) return;
  // The main window's focus is its active program window's: that one stays the active one.
  if (auto* area = main_->Widget()->findChild<QMdiArea*>()) {
    QMdiSubWindow* active = area->activeSubWindow();
    // activeSubWindow is null while another top-level window is active; currentSubWindow still
    // names the one last in use.
    if (active == nullptr) active = area->currentSubWindow();
    if (active != nullptr) {
      if (QWidget* inner = active->widget()) inner->setFocus();
      else active->setFocus();
      return;
    }
  }
  main_->Widget()->setFocus();
}

void AppMsgBarHost::ShowStatusText(const std::string& text) {
  if (main_ != nullptr) {
    // The message carries the bare address of the text, so it must be sent, not posted: the text
    // need only live until the call returns.
    vm::ui::SendMessage(main_->Handle(), kMsgSetMessageString, 0,
                        reinterpret_cast<vm::ui::LParam>(text.c_str()));
  }
}

void AppMsgBarHost::ShowIdleStatusText() {
  if (main_ != nullptr) vm::ui::SendMessage(main_->Handle(), kMsgPopMessageString, kIdleStatusText);
}

void AppMsgBarHost::OnRunEnd(vm::ui::WindowHandle bar, CtlCore* core) {
  if (runEnd) runEnd(bar, core);
}

bool AppMsgBarHost::SwitchRunDocument(const std::string& fileName) {
  return switchRunDocument ? switchRunDocument(fileName) : false;
}

bool AppMsgBarHost::IsCommandAllowed(int command) {
  return commandAllowed ? commandAllowed(command) : true;
}

}  // namespace veld
