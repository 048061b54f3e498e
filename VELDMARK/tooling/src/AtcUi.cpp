#include "VELDMARK/tooling/AtcUi.h"

#include <atomic>

#include "VELDMARK/core/CtlLog.h"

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

AtcUi& GetAtcUi() {
  AtcUi* installed = atc_ui_detail::g_installed.load();
  return installed != nullptr ? *installed : atc_ui_detail::g_standIn;
}

void SetAtcUi(AtcUi* ui) { atc_ui_detail::g_installed.store(ui); }

}  // namespace veld
