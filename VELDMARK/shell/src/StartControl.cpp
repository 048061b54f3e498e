/*
 * Selects a machine and starts its control at launch, and lets the operator switch machines later
 * by way of a restart. StartControl loops until the core starts, the operator gives up or no
 * machine can be selected; OnChooseMachine only records the choice, asks, and requests an exit.
 */
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/DlgCtlInit.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "common/machines/MultiMachineMgr.h"
#include "platform/ui/Message.h"

#include <filesystem>
#include <system_error>

namespace start_detail {

constexpr const char* kMsgNoSimulation =
    "Error: No Simulation Control found.\nYou may need to reinstall the application.";
constexpr const char* kMsgRestart = "Would you like to RESTART THE SOFTWARE now to use this machine?";

void MakeMachineFolderCurrent() {
  std::error_code error;
  // The error code overload keeps a missing folder from throwing; start-up goes on in the old
  // folder.
  std::filesystem::current_path(GetMachineSettings().GetMachineDir(), error);
}

}  // namespace start_detail

bool CQOVA32App::StartControl(int defaultType, bool offline) {
  CMultiMachineMgr mgr;
  mgr.m_nAppControlType = coreControlType_;
  mgr.CheckControlsIni();
  int scratch = 0;
  if (host_.BothMouseButtonsDown()) {
    // The two selectors answer in opposite ways: SelectMachine gives 0 for success,
    // SelectStartupMachine gives 0 for failure.
    if (mgr.SelectMachine(defaultType, &scratch, false) != 0) return false;
  } else if (mgr.SelectStartupMachine(defaultType, true) == 0) {
    return false;
  }

  for (;;) {
    start_detail::MakeMachineFolderCurrent();
    machineControlType_ = mgr.GetControlType();
    // Offline replaces only the core's type; machineControlType_ keeps the type of the selected
    // machine.
    coreControlType_ = offline ? veld::kCtlTypeSimulation : machineControlType_;
    mgr.m_nAppControlType = coreControlType_;
    if (host_.InitCore(Core(), coreControlType_)) {
      coreStarted_ = true;
      LogPrintf(LOG_VERBOSE, "Control type %d started for machine type %d", coreControlType_,
                machineControlType_);
      return true;
    }
    const int result = host_.RunCtlInitDialog();
    host_.RepaintSplash();
    if (result == CDlgCtlInit::kResultRetry) continue;
    if (result != CDlgCtlInit::kResultSimulate) {
      // Exit, and a dialog that could not be shown: the core did not start, so start-up must
      // not go on as if it had.
      return false;
    }
    // Stays set for all later rounds, so a Retry after this still starts the simulation.
    offline = true;
    const bool shift = host_.ShiftDown();
    // Without Shift the startup machine is tried first and the selection follows only if that
    // fails; Shift goes straight to the selection.
    if (!shift && mgr.SelectStartupMachine(mgr.GetControlType(), false) != 0) continue;
    const int chosen = mgr.SelectMachine(defaultType, &scratch, !shift);
    if (chosen == 0) continue;
    if (chosen == -100) {
      veld::MessageBoxRequest request;
      request.text = start_detail::kMsgNoSimulation;
      veld::GetUiPort().MessageBox(request);
    }
    return false;
  }
}

bool CQOVA32App::OnChooseMachine() {
  CMultiMachineMgr mgr;
  mgr.m_bApplyToApp = 0;
  mgr.m_nAppControlType = coreControlType_;
  if (!mgr.CheckControlsIni()) return false;
  int changed = 0;
  // Both a cancelled selection and an unchanged machine end here, without the restart question.
  if (mgr.SelectMachine(-1, &changed, false) != 0 || !changed) return false;
  veld::MessageBoxRequest request;
  request.text = start_detail::kMsgRestart;
  request.buttons = veld::MbButtons::YesNo;
  request.icon = veld::MbIcon::Question;
  if (veld::GetUiPort().MessageBox(request) != veld::IDYES) return false;
  // Set before the exit command is posted, so that the exit sequence finds it.
  SetStateFlag(kAppRestartAfterExit, true);
  veld::UiPort& port = veld::GetUiPort();
  if (port.MainWindow() != nullptr) {
    port.PostWindowMessage(port.MainWindow(), vm::ui::kMsgCommand, veld::kCmdAppExit, 0);
  }
  return true;
}
