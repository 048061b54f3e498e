#include "VELDMARK/tooling/AtcUi.h"

#include <atomic>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/UiPort.h"

namespace veld {

namespace atc_ui_detail {

AtcUi g_standIn;
std::atomic<AtcUi*> g_installed{nullptr};

}  // namespace atc_ui_detail

bool AtcUi::RunOperate4Station(CAtc4Station& atc, void* window) {
  (void)atc;
  (void)window;
  LogPrintf(LOG_WARNING, "The Operate ATC dialog is not available");
  return false;
}

bool AtcUi::RunOperateTableCover(CtlCore* core, void* window) {
  (void)core;
  (void)window;
  return false;
}

bool AtcUi::RunConfigQuillon(CAtcQuillon& atc, void* window) {
  (void)atc;
  (void)window;
  LogPrintf(LOG_WARNING, "The Automatic Tool Changer Control dialog is not available");
  return false;
}

void AtcUi::RunO2Alarm(CtlCore* core, CTVX* tvx, int shutdownOutput) {
  (void)core;
  (void)tvx;
  (void)shutdownOutput;
  MessageBoxRequest request;
  request.text =
      "Oxygen Sensor Alarm detected\n\nControlled Shutdown initiated - the machine should shut off shortly.\n\n"
      "Machine must be powered off to continue.";
  GetUiPort().MessageBox(request);
}

AtcUi& GetAtcUi() {
  AtcUi* installed = atc_ui_detail::g_installed.load();
  return installed != nullptr ? *installed : atc_ui_detail::g_standIn;
}

void SetAtcUi(AtcUi* ui) { atc_ui_detail::g_installed.store(ui); }

}  // namespace veld
