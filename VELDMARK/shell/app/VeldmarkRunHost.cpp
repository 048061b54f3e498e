/*
 * Carries a run's requests to the widgets and the application. The main frame and the verify view
 * are looked up at each use, since either may be absent; a request that needs a missing one is
 * dropped or gets a neutral answer. Verify hooks go in at the run's start event and come out at
 * its end event.
 */
#include "VeldmarkRunHost.h"

#include "VELDMARK/rundialogs/BarMessages.h"
#include "VELDMARK/rundialogs/DlgMsg.h"
#include "VELDMARK/shell/AppPreferences.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/verify/VerifyView.h"
#include "VELDMARK/tooling/jog/JogWidgets.h"
#include "platform/ui/Application.h"
#include "VELDMARK/shell/port/QtUiPort.h"

#include <QApplication>

void VeldmarkRunHost::FocusMainWindow() {
  CMainFrame* frame = CMainFrame::Instance();
  if (frame == nullptr) return;
  // The jog panel holding the keys is left as its Esc leaves it: the focus goes back to the
  // main window and jog mode ends.
  auto* jog = dynamic_cast<veld::CJogBar*>(frame->GetBar(FrameBar::Jog));
  // A jog panel that is open but not active is left alone.
  if (jog != nullptr && jog->Dialog() != nullptr && jog->Dialog()->Panel().m_bActive != 0) jog->Dialog()->OnCancel();
  frame->activateWindow();
}

bool VeldmarkRunHost::WaitMessages() {
  // Sleeps until the next message comes (the jog panel's timer sends one every 50 ms).
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return true;
}

void VeldmarkRunHost::SetStatusBarText(const char* text) {
  CMainFrame* frame = CMainFrame::Instance();
  if (frame == nullptr) return;
  // Null text clears the pane.
  frame->SetPaneText(frame->PaneIndex(kPaneMessage), text != nullptr ? text : "");
}

void VeldmarkRunHost::SetRunMode(int mode) { app_.SetRunMode(mode); }

veld::WindowHandle VeldmarkRunHost::MessageBarWindow() {
  const vm::ui::WindowHandle bar = veld::CDlgMsg::BarWindow();
  // The toolkit's no-window value becomes a null handle for the core.
  return bar == vm::ui::kNoWindow ? nullptr : veld::QtUiPort::ToPortHandle(bar);
}

void VeldmarkRunHost::ShowAreaText(int kind, const char* text) {
  veld::PostBarText(veld::CDlgMsg::BarWindow(), kind, text);
}

void VeldmarkRunHost::Beep() {
  if (vm::ui::Application* application = vm::ui::Application::Instance()) application->Post([] { QApplication::beep(); });
}

bool VeldmarkRunHost::KeyDown(int virtualKey) {
  vm::ui::Application* application = vm::ui::Application::Instance();
  return application != nullptr && application->IsKeyDown(virtualKey);
}

// True while any window of the program is active, a dialog included, not just the main window.
bool VeldmarkRunHost::HasFocus() { return QApplication::activeWindow() != nullptr; }

// False comes back only when AutoSaveDocuments gives 0; both preferences off, or no frame, count
// as success. With autoSave 0, saveBeforeRun 1 and promptBeforeSave 0 it calls
// AutoSaveDocuments(false).
bool VeldmarkRunHost::SaveBeforeRun() {
  const AppPreferences& prefs = app_.Prefs();
  if (prefs.autoSave == 0 && prefs.saveBeforeRun == 0) return true;
  CMainFrame* frame = CMainFrame::Instance();
  return frame == nullptr || frame->AutoSaveDocuments(prefs.promptBeforeSave != 0) != 0;
}

void VeldmarkRunHost::VerifyViewHook(veld::CtlCore* core, int event) {
  CMainFrame* frame = CMainFrame::Instance();
  if (event == veld::kRunEventStart) {
    auto* bar = frame != nullptr ? dynamic_cast<CVerifyFrame*>(frame->GetBar(FrameBar::Verify)) : nullptr;
    // Sent only for a missing or hidden bar, and before the view is looked up, so that a view made
    // along with the bar would be found.
    if (frame != nullptr && (bar == nullptr || bar->IsBarVisible() == 0)) frame->ExecuteCommand(kVerifyBarId);
    if (CVerifyView* view = CVerifyView::Instance()) view->Model().BeginVerifyHooks(core);
  } else if (event == veld::kRunEventEnd) {
    if (CVerifyView* view = CVerifyView::Instance()) view->Model().EndVerifyHooks(core);
  }
}
