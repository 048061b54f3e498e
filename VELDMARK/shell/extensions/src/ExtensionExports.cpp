// The functions the program exports by name for extension libraries. They are linked into the
// executable itself (which exports its symbols), so a library finds them in the program.
#include <atomic>
#include <cstdint>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/shell/ExtensionApi.h"
#include "VELDMARK/shell/QOVA32App.h"

#define VELD_EXPORT extern "C" __attribute__((visibility("default"), used))

namespace {

veld::CTVX* Manager(veld::CtlCore* core) { return core != nullptr ? veld::tvx_ctl_manager(core) : nullptr; }

std::atomic<bool> g_handleWarned{false};

}  // namespace

VELD_EXPORT int GetAppVersion() { return veld::kExtensionAppVersion; }

VELD_EXPORT std::uint32_t GetRawInputs() {
  veld::CtlCore* core = veld::ctl_get_core();
  return veld::ExtGetRawInputs(core, Manager(core));
}

VELD_EXPORT std::uint32_t GetRawOutputs() {
  veld::CtlCore* core = veld::ctl_get_core();
  return veld::ExtGetRawOutputs(core, Manager(core));
}

VELD_EXPORT int SetRawOutput(unsigned index, int on) {
  veld::CtlCore* core = veld::ctl_get_core();
  return veld::ExtSetRawOutput(core, Manager(core), index, on != 0);
}

VELD_EXPORT unsigned GetADC(int index) { return veld::ExtGetADC(Manager(veld::ctl_get_core()), index); }

VELD_EXPORT int SetADC(int index, int value) {
  return veld::ExtSetADC(Manager(veld::ctl_get_core()), index, static_cast<std::uint16_t>(value));
}

VELD_EXPORT void* GetTVXCritSection() { return veld::ExtGetTVXCritSection(Manager(veld::ctl_get_core())); }

VELD_EXPORT void* GetTVXIOCritSection() { return veld::ExtGetTVXIOCritSection(Manager(veld::ctl_get_core())); }

// Not provided. Asking the program to quit here would end it in the middle of a run, so the
// library is only told, once, and gets no handle.
VELD_EXPORT void* GetTVXHandle() {
  LogPrintf(LOG_ERROR, "An extension library called GetTVXHandle(), which is not provided");
  if (!g_handleWarned.exchange(true)) {
    veld::MessageBoxRequest request;
    request.text = "ERROR - GetTVXHandle() Not Implemented";
    request.icon = veld::MbIcon::Error;
    veld::GetUiPort().MessageBox(request);
  }
  return nullptr;
}

VELD_EXPORT void* GetInputStateStruct() {
  veld::CtlCore* core = veld::ctl_get_core();
  return veld::ExtGetInputStateStruct(core, Manager(core));
}

VELD_EXPORT void* GetOutputStateStruct() {
  veld::CtlCore* core = veld::ctl_get_core();
  return veld::ExtGetOutputStateStruct(core, Manager(core));
}

VELD_EXPORT int AddDetailInfo(const char* text) { return veld::ExtAddDetailInfo(Manager(veld::ctl_get_core()), text); }

VELD_EXPORT void* GetMainWindow() { return veld::GetUiPort().MainWindow(); }

VELD_EXPORT int GetTargetPosition(double* position) {
  return veld::ExtGetTargetPosition(veld::ctl_get_core(), position);
}

VELD_EXPORT void* GetControlPointer() { return veld::ctl_get_core(); }

VELD_EXPORT void* SetJogOverride(double percent) {
  veld::CtlCore* core = veld::ctl_get_core();
  if (core != nullptr) veld::ctl_set_jog_override(core, percent);
  return core;
}

VELD_EXPORT int GetRunMode() {
  CQOVA32App* app = CQOVA32App::Instance();
  return app != nullptr ? app->GetRunMode() : 0;
}
