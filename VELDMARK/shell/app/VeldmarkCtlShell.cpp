/*
 * Passes the core's requests on to the main frame, the application object, the UI port and the
 * extension loader. The frame and the application are looked up anew at each use rather than
 * stored. What is kept between calls is the loader, made on the first load, and one atomic flag
 * that limits the homing notice.
 */
#include "VeldmarkCtlShell.h"

#include <cstdint>
#include <vector>

#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/rundialogs/BarMessages.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/ExtensionLoader.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/tooling/ui/SpindleDialogWidgets.h"
#include "VeldmarkDialogs.h"

#include <QApplication>

VeldmarkCtlShell::VeldmarkCtlShell() = default;
VeldmarkCtlShell::~VeldmarkCtlShell() = default;

void VeldmarkCtlShell::LoadExtensionDlls() {
  // Unloading keeps this object, so a later load reuses it; before the first load, unloading does
  // nothing and the query answers false.
  if (!extensions_) extensions_ = std::make_unique<veld::CExtensionLoader>(veld::CExtensionLoader::ProgramHooks());
  extensions_->LoadExtensionDlls();
}

void VeldmarkCtlShell::UnloadExtensionDlls() {
  if (extensions_) extensions_->UnloadExtensionDlls();
}

bool VeldmarkCtlShell::IsExtensionDllLoaded(const char* name) {
  return extensions_ && extensions_->IsExtensionDllLoaded(name);
}

int VeldmarkCtlShell::AddIndicatorImage(bool output, const char* fileName, int resourceId, int* firstIndex) {
  CMainFrame* frame = CMainFrame::Instance();
  // With no frame there is no bar to add to: -1 comes back and firstIndex stays as the caller left
  // it.
  if (frame == nullptr) return -1;
  return output ? frame->AddOutputImage(fileName, resourceId, firstIndex)
                : frame->AddInputImage(fileName, resourceId, firstIndex);
}

bool VeldmarkCtlShell::HasBitmapResource(int resourceId) {
  std::vector<std::uint8_t> data;
  return FindResource(resourceId, "BITMAP", data);
}

void VeldmarkCtlShell::ResetHomingWarning() { homingWarned_ = false; }

void VeldmarkCtlShell::RequestHomingWarning() {
  // The exchange reads and sets the flag in one step, so when two threads ask together just one of
  // them posts; later calls return here until ResetHomingWarning clears the flag.
  if (homingWarned_.exchange(true)) return;
  veld::UiPort& port = veld::GetUiPort();
  port.PostWindowMessage(port.MainWindow(), kMsgNotHomed, 0, 0);
}

void VeldmarkCtlShell::ShowStatusMessage(veld::CtlCore* core, const char* text, int kind) {
  // Through the message-area worker: lines at '~', a beep for each "\b", cleared as the run
  // moves on.
  veld::ctl_status_message(core, text, kind);
}

void VeldmarkCtlShell::ShowKeptStatusMessage(veld::CtlCore* core, const char* text, int kind) {
  veld::ctl_status_message_kept(core, text, kind);
}

bool VeldmarkCtlShell::EnterPause(veld::CtlCore*, const char* text) { return veld::BarEnterPause(text); }

void VeldmarkCtlShell::DetectChanges() {
  if (CQOVA32App* app = CQOVA32App::Instance()) app->InfoManager().DetectChanges(app->Core(), true);
}

bool VeldmarkCtlShell::IsStartingUp() {
  CQOVA32App* app = CQOVA32App::Instance();
  return app == nullptr || (app->GetStateFlags() & kAppStartingUp) != 0;
}

int VeldmarkCtlShell::RunSpindleDialog(veld::CtlCore* core) { return veld::RunSpindleDialog(core, CMainFrame::Instance()); }

int VeldmarkCtlShell::ResetSpindleFault(veld::CtlCore* core) {
  int result = 0;
  // The UI thread opens the dialog directly. Other threads hand it over and wait, which keeps the
  // captured result alive while it is filled; a failed hand-over returns 0.
  if (veld::GetUiPort().IsUiThread()) return veld::RunResetSpindleFaultDialog(core, CMainFrame::Instance());
  if (!RunOnUIThreadAndWait([&result, core] { result = veld::RunResetSpindleFaultDialog(core, CMainFrame::Instance()); })) {
    return 0;
  }
  return result;
}

void VeldmarkCtlShell::ShowControlDetails(const char* text) { ShowControlDetailsBox(text, QApplication::activeWindow()); }
