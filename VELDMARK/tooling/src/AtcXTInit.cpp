// The XT changer's connection, initialisation with the settings download, the readiness check and
// the hooks it chains into the core (stop) and the controller manager (status).
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ProgressStatus.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/tooling/AtcXT.h"
#include "VELDMARK/tooling/ToolingStrings.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace xt_init {

constexpr std::uint32_t kLogAtc = 21;

// The controller managers whose status hook runs through an XT changer, with the hook each
// displaced. A binding outlives its changer when another hook was chained on top of it.
struct StatusHookBinding {
  CTVX* tvx;
  CAtcXT* changer;
  TvxHook previous;
};
std::mutex g_bindingsLock;
std::vector<StatusHookBinding> g_bindings;

void XtStatusHook(CTVX* tvx) {
  TvxHook previous = nullptr;
  CAtcXT* changer = nullptr;
  {
    std::lock_guard hold(g_bindingsLock);
    for (const StatusHookBinding& b : g_bindings) {
      if (b.tvx == tvx) {
        previous = b.previous;
        changer = b.changer;
      }
    }
  }
  // The built-in processing works out this pass's changes, which the changer's work reads. The
  // changer cannot go meanwhile: unchaining takes the I/O section this thread holds.
  if (previous != nullptr) previous(tvx);
  if (changer != nullptr) changer->OnControllerStatus(tvx);
}

int XtStopHook(CtlCore* core) {
  auto* changer = dynamic_cast<CAtcXT*>(core != nullptr ? core->atc : nullptr);
  if (changer == nullptr) return 1;
  if ((ctl_status(core) & kStRunning) != 0 || Bits512_Test(&core->inputStates, 0)) {
    changer->SendSimpleCommand39();
  }
  return changer->m_pfnPrevStop != nullptr ? changer->m_pfnPrevStop(core) : 1;
}

void ShowOk(const std::string& text) {
  MessageBoxRequest request;
  request.text = text;
  GetUiPort().MessageBox(request);
}

}  // namespace xt_init

using namespace xt_init;

int CAtcXT::Connect(int open) {
  if (m_pLink == nullptr) return kXtOpenFailed;
  if (open && m_pLink->Open(this) != kXtOk) {
    m_pLink->Close();
    m_bEnabled = 0;
    return kXtOpenFailed;
  }
  m_bEnabled = 1;
  int result = kXtOk;
  std::uint8_t reply[2] = {};
  XTQuery version;
  version.opcode = 1;
  version.reply = reply;
  version.count = 2;
  if (m_pLink->EnterHostMode(1) != kXtOk || SendQuery(version) != kXtOk) {
    result = kXtLinkLost;
    m_bEnabled = 0;
  } else {
    m_wFirmware = static_cast<std::uint16_t>(reply[0] | (reply[1] << 8));
    if ((m_wFirmware >> 8) != (m_wExpectedFirmware >> 8)) {
      result = kXtBadFirmware;
      m_bEnabled = 0;
    } else if (!m_bThreadStarted) {
      m_bThreadStarted = 1;
      m_thread.Start("XT changer poll", [this] { CommThread(); }, vm::sys::Priority::Normal);
    }
  }
  // Firmware before minor version 0x11 may take station offsets as one byte only: try the 16-bit
  // form on station 0, fall back when the unit refuses it, then send station 0's real offset.
  m_bThreeByteOffsets = 1;
  if ((m_wFirmware & 0xFF) < 0x11) {
    int probe = SetStationOffset(0, 0x1234);
    bool accepted = probe == kXtOk;
    if (probe == kXtNotAccepted) {
      LogPrintf(kLogAtc, "ATC: Attempting single-byte Station Offsets");
      m_bThreeByteOffsets = 0;
      probe = SetStationOffset(0, 0x1234);
      if (probe != kXtOk) {
        LogPrintf(kLogAtc, "ATC: Single-byte Offsets Failed Also (Error = %d!", probe);
      } else {
        accepted = true;
      }
    }
    if (accepted) SetStationOffset(0, m_cStationOffset[0]);
  }
  return result;
}

bool CAtcXT::InitChanger(int connect, int reinitialise) {
  m_bInitialising = 1;
  const bool reset = !connect && !reinitialise;
  // The dialog's reset pulses the unit's reset line. That takes the controller manager's
  // sections, so it happens before the link's lock is taken; the poll is already idle.
  if (reset && m_pTVX != nullptr) {
    m_pTVX->SetOutput(kXtOutResetPulse, true);
    vm::sys::SleepMs(20);
    m_pTVX->SetOutput(kXtOutResetPulse, false);
    vm::sys::SleepMs(1000);
  }
  bool ok = true;
  {
    // The reset keeps the poll off the line for the whole sequence.
    std::optional<LinkHold> hold;
    if (reset) hold.emplace(*this);
    if (!m_bEnabled) return true;
    if (m_pTVX == nullptr) m_pTVX = tvx_ctl_manager(m_pCore);
    ok = SerializeSettings(false);
    if (ok) {
      const int code = Connect(connect);
      if (code != kXtOk) {
        char text[256];
        std::snprintf(text, sizeof text, "Error Initializing ATC: (0x%02x)\n\n%s", code, ErrorText(code).c_str());
        ShowOk(text);
        ok = false;
      }
    }
    std::uint16_t word = 0;
    if (ok && QueryFlags(&word) == kXtOk) {
      if (word & kXtFlagsHasSettings) {
        word |= m_wFlags | kXtFlagsHasSettings;
      } else if (SetGains(m_wKP, m_wKI, m_wKD, m_wIL) == kXtOk && SetMotion(m_lVel, m_lAcc) == kXtOk &&
                 SetOriginOffset(m_wOriginOffset) == kXtOk) {
        for (int i = 0; i < m_nStations && i < kAtcMaxStations; ++i) SetStationOffset(i, m_cStationOffset[i]);
        SendPositionWindow();
        word |= m_wFlags | kXtFlagsHasSettings;
      }
      if (m_pTVX != nullptr && ControllerInput(kXtInSpindleTurning)) {
        word &= static_cast<std::uint16_t>(~kXtFlagsSpindleStopped);
      } else {
        word |= kXtFlagsSpindleStopped;
      }
      SetFlags(word);
    }
  }
  if (!ok) {
    RegisterToolingStrings();
    MessageBoxId(2212);
    return false;
  }
  // The hooks take the controller manager's sections: chained once the link's lock is released.
  // The poll stays idle until the flag below is cleared.
  if (m_bEnabled) {
    ChainHooks(connect);
    m_bInitialising = 0;
  }
  return true;
}

void CAtcXT::ChainHooks(int connect) {
  if (connect && !m_bStopChained && m_pCore != nullptr && m_pCore->driver != nullptr) {
    m_pfnPrevStop = ctl_set_slot<kSlotStop>(m_pCore->driver, &XtStopHook);
    m_bStopChained = true;
  }
  if (m_pTVX == nullptr) return;
  m_pfnSequence = &xt_sequence;
  char detail[64];
  std::snprintf(detail, sizeof detail, "ATC Firmware: %d.%02d\r\n", m_wFirmware >> 8, m_wFirmware & 0xFF);
  m_pTVX->AddDetailInfo(detail);
  std::lock_guard io(m_pTVX->GetTVXIOCritSection());
  std::lock_guard hold(g_bindingsLock);
  for (StatusHookBinding& b : g_bindings) {
    if (b.tvx == m_pTVX && b.changer == this) return;  // chained by an earlier initialisation
  }
  m_pfnPrevTVXHook = m_pTVX->m_pfnInputHook;
  m_pTVX->m_pfnInputHook = &XtStatusHook;
  g_bindings.push_back({m_pTVX, this, m_pfnPrevTVXHook});
}

void CAtcXT::UnchainControllerHook() {
  if (m_pTVX == nullptr) return;
  {
    std::lock_guard io(m_pTVX->GetTVXIOCritSection());
    std::lock_guard hold(g_bindingsLock);
    for (auto it = g_bindings.begin(); it != g_bindings.end(); ++it) {
      if (it->tvx != m_pTVX || it->changer != this) continue;
      if (m_pTVX->m_pfnInputHook == &XtStatusHook) {
        m_pTVX->m_pfnInputHook = it->previous;
        g_bindings.erase(it);
      } else {
        it->changer = nullptr;  // a later hook calls through this one: it only passes on
      }
      break;
    }
  }
  m_pTVX = nullptr;
}

bool CAtcXT::SendPositionWindow() {
  if (m_wFirmware < 0x0206 || (m_wFirmware >= 0x0400 && m_wFirmware < 0x0406)) {
    ShowOk(
        "Warning: ATC Firmware doesn't support PositionWindow.\nTool Changes may fail.\n\nYou should update the "
        "ATC Firmware to the latest version");
    return true;
  }
  int window = kXtWindowUnset;
  int counts = kXtWindowUnset;
  {
    ScopedMachineSection in("XTSettings");
    window = GetMachineSettings().GetMachineInt("InPosWindow", kXtWindowUnset);
    counts = GetMachineSettings().GetMachineInt("InPosWindowCounts", kXtWindowUnset);
  }
  if (window != kXtWindowUnset) SetPositionWindow(0, window);
  if (counts != kXtWindowUnset) SetPositionWindow(1, counts);
  return true;
}

bool CAtcXT::IsNotInSafeState() {
  const std::uint32_t status = m_dwStatus.load();
  const std::uint32_t sensors = kXtStPlatterUp | kXtStChangerIn | kXtStForkDown;
  if ((status & sensors) == sensors && (status & kXtStDrawbarUnclamped) == 0) {
    m_bSafeStateRequired = 0;
    return false;
  }
  RegisterToolingStrings();
  MessageBoxId(m_bSafeStateRequired ? 8784 : 8806);
  return true;
}

bool CAtcXT::CheckReadyForRun() {
  if (IsNotInSafeState()) return false;
  if (m_bInternalRun) return true;
  if (!ctl_require_homed(m_pCore)) return false;
  RegisterToolingStrings();
  if (std::fabs(m_dZ) <= 1e-6 && MessageBoxId(2231, MbButtons::YesNo, MbIcon::Error, 1) != IDYES) return false;
  if (m_bConfigured) return true;
  if (GetSpindleToolState() == kSpindleEmpty) {
    m_nSpindleStation = kAtcNoStation;
    if (m_pCore != nullptr) m_pCore->currentTool = 0;
  }
  MessageBoxId(2216);
  return Configure();
}

void CAtcXT::OnControllerStatus(CTVX* tvx) {
  auto changed = [&](int n) { return Bits512_Test(&tvx->m_InputChanged, n); };
  auto queue = [&](bool on) {
    std::lock_guard hold(m_signalLock);
    m_queuedSignals.emplace_back(5, on);
    m_evSignals.Set();
  };
  if (!m_bInitialising) {
    if (Bits512_Test(&tvx->m_OutputChanged, 0)) {
      if (tvx->IsOutputOn(0)) {
        CSpindle* spindle = tvx->Spindle();
        if (spindle == nullptr || !spindle->IsServoMode()) queue(false);
      } else if (!tvx->IsInputOn(kXtInSpindleTurning)) {
        queue(true);
      }
    }
    if (changed(kXtInSpindleTurning) && !tvx->IsInputOn(kXtInSpindleTurning)) queue(true);
  }
  if (changed(kXtInUnitPowered)) {
    const bool powered = tvx->IsInputOn(kXtInUnitPowered);
    m_bOffline = powered ? 0 : 1;
    if (powered) {
      std::weak_ptr<int> alive = m_alive;
      GetUiPort().Post([this, alive] {
        if (alive.lock()) ReinitialiseAfterPowerOn();
      });
    } else {
      m_bInitialising = 1;
    }
  }
}

void CAtcXT::ReinitialiseAfterPowerOn() {
  // A unit that kept its state answers at once: the poll, idle since the power went, resumes.
  if (QueryStatus(nullptr, nullptr) == kXtOk) {
    m_bInitialising = 0;
    return;
  }
  m_bEnabled = 1;
  ProgressStatusRecord progress;
  ProgressStatusBegin("Reinitializing ATC...  This will take a few seconds.", 0, progress);
  ProgressStatusShowNow(progress);
  InitChanger(0, 1);
  ProgressStatusEnd(progress);
}

}  // namespace veld
