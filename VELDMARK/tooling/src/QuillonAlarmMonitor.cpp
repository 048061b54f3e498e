// The oxygen-sensor monitor of the dual-table machine: the sensor (input 150) on for longer than
// `O2SensorDelay` stops the spindle and raises the alarm on the UI thread, whose dialog shuts the
// machine down through output 150.
#include <mutex>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/tooling/AtcQuillon.h"
#include "VELDMARK/tooling/AtcUi.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace quillon_monitor_detail {

constexpr int kDefaultDelayMs = 200;

int RunStart(CtlCore* core) { return GetQuillonAlarmMonitor().OnRunStart(core); }
int RunEnd(CtlCore* core) { return GetQuillonAlarmMonitor().OnRunEnd(core); }
int Close(CtlCore* core) { return GetQuillonAlarmMonitor().OnClose(core); }
int FinishPause(CtlCore* core) { return GetQuillonAlarmMonitor().OnFinishPause(core); }

// The controller manager the monitor's input hook is chained into, and the hook it displaced.
// Written under that manager's I/O section (which its service thread holds in the hook) and the
// binding lock.
struct Binding {
  CTVX* tvx = nullptr;
  TvxHook previous = nullptr;
  bool active = false;  // cleared when unchained while a later hook still calls through this one
};
std::mutex g_bindingLock;
Binding g_binding;

void ServiceHook(CTVX* tvx) {
  Binding binding;
  {
    std::lock_guard hold(g_bindingLock);
    binding = g_binding;
  }
  if (binding.tvx != tvx) {
    // Not the manager the monitor was chained into: its built-in processing only.
    CTVX::DefaultInputHook(tvx);
    return;
  }
  if (binding.active) GetQuillonAlarmMonitor().OnServicePass(tvx);
  if (binding.previous != nullptr) binding.previous(tvx);
}

// True when input n differs from what the previous service pass left.
bool ChangedThisPass(const CTVX* tvx, int n) {
  return Bits512_Test(&tvx->m_PrevInputState, n) != Bits512_Test(&tvx->m_InputState, n);
}

}  // namespace quillon_monitor_detail

using namespace quillon_monitor_detail;

QuillonAlarmMonitor& GetQuillonAlarmMonitor() {
  static QuillonAlarmMonitor monitor;
  return monitor;
}

int QuillonAlarmMonitor::Install(CtlCore* core) {
  m_pCore = core;
  m_pTVX = core != nullptr && core->controllerKind == kCtlKindReal ? tvx_ctl_manager(core) : nullptr;
  if (GetMachineSettings().GetMachineInt("EnableQuillon", 0) == 0) return 0;
  long delay = GetMachineSettings().GetMachineInt("O2SensorDelay", kDefaultDelayMs);
  if (delay < 0 || delay > kO2SensorDelayMax) delay = kO2SensorDelayMax;
  m_nDelay = static_cast<std::uint32_t>(delay);
  m_bSensorActive = false;
  m_nDeadline = 0;
  CtlDriverTable* table = core != nullptr ? core->driver : nullptr;
  // A second initialisation of the same table keeps the chain it already has.
  if (table != nullptr && ctl_slot<kSlotRunStart>(table) != &RunStart) {
    m_pfnPrevRunStart = ctl_set_slot<kSlotRunStart>(table, &RunStart);
    m_pfnPrevRunEnd = ctl_set_slot<kSlotRunEnd>(table, &RunEnd);
    m_pfnPrevClose = ctl_set_slot<kSlotClose>(table, &Close);
    m_pfnPrevFinishPause = ctl_set_slot<kSlotFinishPause>(table, &FinishPause);
  }
  m_bInstalled = true;
  if (m_pTVX == nullptr) return 0;
  {
    std::lock_guard io(m_pTVX->GetTVXIOCritSection());
    std::lock_guard hold(g_bindingLock);
    if (g_binding.tvx == m_pTVX) {
      g_binding.active = true;
    } else {
      g_binding = Binding{m_pTVX, m_pTVX->m_pfnInputHook, true};
      m_pTVX->m_pfnInputHook = &ServiceHook;
    }
  }
  m_pTVX->SetOutput(kQuillonOutShutdown, false);
  return 0;
}

void QuillonAlarmMonitor::Unchain() {
  if (m_pTVX == nullptr) return;
  {
    std::lock_guard io(m_pTVX->GetTVXIOCritSection());
    std::lock_guard hold(g_bindingLock);
    if (g_binding.tvx == m_pTVX) {
      if (m_pTVX->m_pfnInputHook == &ServiceHook) {
        m_pTVX->m_pfnInputHook = g_binding.previous;
        g_binding = Binding{};
      } else {
        g_binding.active = false;  // a later hook calls through this one: it only passes on
      }
    }
  }
  m_pTVX = nullptr;
}

void QuillonAlarmMonitor::OnServicePass(CTVX* tvx) {
  if (ChangedThisPass(tvx, kQuillonInPowered) && !tvx->IsInputOn(kQuillonInPowered)) {
    tvx->SetOutput(kQuillonOutShutdown, false);
  }
  const std::uint32_t now = vm::sys::TickCount();
  if (ChangedThisPass(tvx, kQuillonInO2Sensor)) {
    m_bSensorActive = tvx->IsInputOn(kQuillonInO2Sensor);
    // 0 means no deadline: a deadline that falls on tick 0 is taken a tick later.
    const std::uint32_t deadline = now + m_nDelay;
    m_nDeadline = m_bSensorActive ? (deadline != 0 ? deadline : 1) : 0;
  } else if (m_bSensorActive && m_nDeadline != 0 && ::TickIsAfter(now, m_nDeadline)) {
    m_nDeadline = 0;
    LogPrintf(LOG_ERROR, "Oxygen Sensor Alarm: stopping the spindle");
    tvx->SetOutput(kQuillonOutSpindle, false);
    GetUiPort().Post([] { GetQuillonAlarmMonitor().RaiseAlarm(); });
  }
}

void QuillonAlarmMonitor::RaiseAlarm() {
  if (m_pCore == nullptr) return;
  ctl_set_output(m_pCore, kQuillonOutSpindle, false);
  ctl_set_status_flag(m_pCore, kQuillonAlarmStatus, true);
  GetAtcUi().RunO2Alarm(m_pCore, m_pTVX, kQuillonOutShutdown);
}

int QuillonAlarmMonitor::OnRunStart(CtlCore* core) { return m_pfnPrevRunStart != nullptr ? m_pfnPrevRunStart(core) : 1; }

int QuillonAlarmMonitor::OnRunEnd(CtlCore* core) { return m_pfnPrevRunEnd != nullptr ? m_pfnPrevRunEnd(core) : 1; }

int QuillonAlarmMonitor::OnClose(CtlCore* core) {
  // The controller manager goes with the close: its hook is handed back first.
  Unchain();
  m_bInstalled = false;
  return m_pfnPrevClose != nullptr ? m_pfnPrevClose(core) : 1;
}

int QuillonAlarmMonitor::OnFinishPause(CtlCore* core) {
  const int result = m_pfnPrevFinishPause != nullptr ? m_pfnPrevFinishPause(core) : 1;
  ctl_set_status_flag(core, kQuillonClearedAtPauseEnd, false);
  return result;
}

}  // namespace veld
