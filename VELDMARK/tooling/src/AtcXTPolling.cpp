// The XT changer's status polling: the loop the concrete classes run on their thread, the
// commands the status hook leaves for it, and the ready input that a command clears.
#include <mutex>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/controller/ControllerHost.h"
#include "VELDMARK/controller/ThreadCleanup.h"
#include "VELDMARK/tooling/AtcXT.h"

namespace veld {

int CAtcXT::RunPollingLoop(std::uint32_t periodMs, bool setClampedInput) {
  CThreadCleanupGuard cleanup;
  GetControllerHost().RegisterThread();
  for (;;) {
    const int woken = vm::sys::WaitAny({m_evExit.get(), &m_evStop, &m_evSignals}, periodMs);
    if (woken == 0 || woken == 1) break;
    SendQueuedSignals();
    if (woken == vm::sys::kWaitTimeout) PollOnce(setClampedInput);
  }
  m_evThreadDone.Set();
  return 0;
}

void CAtcXT::PollOnce(bool setClampedInput) {
  // Idle while the unit is in terminal mode or being initialised; the initialisation may hold the
  // link's lock for seconds, and the poll has no reason to wait for it.
  if (m_pLink == nullptr || !m_pLink->IsHostMode() || m_bInitialising) return;
  std::uint32_t status = 0;
  std::uint16_t status2 = 0;
  {
    LinkHold hold(*this);
    if (!m_pLink->IsHostMode() || m_bInitialising) return;
    if (QueryStatus(&status, &status2) != kXtOk) return;
    m_dwStatus = status;
    m_wStatus2 = status2;
  }
  CTVX* tvx = m_pTVX;
  if (tvx == nullptr) return;
  std::lock_guard io(tvx->GetTVXIOCritSection());
  Bits512& inputs = tvx->GetInputStateStruct();
  inputs.w[kXtInStatusFirst / 32] = status;
  for (int bit = 0; bit < 8; ++bit) Bits512_Set(&inputs, kXtInStatus2First + bit, ((status2 >> bit) & 1) != 0);
  if (setClampedInput) Bits512_Set(&inputs, kXtInToolClamped, true);
}

void CAtcXT::SendQueuedSignals() {
  std::vector<std::pair<int, bool>> signals;
  {
    std::lock_guard hold(m_signalLock);
    signals.swap(m_queuedSignals);
  }
  for (const auto& [number, on] : signals) SetSignal(number, on);
}

void CAtcXT::ClearReadyAfterSend() {
  if (m_pTVX == nullptr) return;
  if (m_pLink != nullptr && m_pLink->m_lock.HeldByCurrentThread()) {
    m_bReadyClearDeferred = 1;
    return;
  }
  std::lock_guard io(m_pTVX->GetTVXIOCritSection());
  Bits512_Set(&m_pTVX->GetInputStateStruct(), kXtInReady, false);
}

void CAtcXT::ApplyDeferredReadyClear() {
  if (m_pTVX == nullptr || (m_pLink != nullptr && m_pLink->m_lock.HeldByCurrentThread())) return;
  if (m_bReadyClearDeferred.exchange(0) == 0) return;
  std::lock_guard io(m_pTVX->GetTVXIOCritSection());
  Bits512_Set(&m_pTVX->GetInputStateStruct(), kXtInReady, false);
}

void CAtcXT::StopPolling() {
  m_evStop.Set();
  if (m_thread.Started()) m_thread.Join();
}

}  // namespace veld
