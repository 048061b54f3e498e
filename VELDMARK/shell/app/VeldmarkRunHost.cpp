#include "VeldmarkRunHost.h"

#include "VELDMARK/rundialogs/DlgMsg.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "platform/ui/Application.h"
#include "platform/ui/QtUiPort.h"

void VeldmarkRunHost::FocusMainWindow() {
  if (CMainFrame* frame = CMainFrame::Instance()) frame->activateWindow();
}

void VeldmarkRunHost::SetStatusBarText(const char* text) {
  if (CMainFrame* frame = CMainFrame::Instance()) frame->SetPaneText(frame->PaneIndex(kPaneMessage), text != nullptr ? text : "");
}

veld::WindowHandle VeldmarkRunHost::MessageBarWindow() {
  return vm::ui::QtUiPort::ToPortHandle(veld::CDlgMsg::BarWindow());
}

bool VeldmarkRunHost::KeyDown(int virtualKey) {
  const vm::ui::Application* app = vm::ui::Application::Instance();
  return app != nullptr && app->IsKeyDown(virtualKey);
}

bool VeldmarkRunHost::SaveBeforeRun() {
  CQOVA32App* app = CQOVA32App::Instance();
  CMainFrame* frame = CMainFrame::Instance();
  if (app == nullptr || frame == nullptr) return true;
  const AppPreferences& prefs = app->Prefs();
  if (prefs.autoSave == 0 && prefs.saveBeforeRun == 0) return true;
  return frame->AutoSaveDocuments(prefs.promptBeforeSave != 0) != 0;
}
