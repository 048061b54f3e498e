// The faults of the road to the controller that stop a run: a queued move or command the
// controller refuses, a controller that no longer answers, and an E-stop that reads pressed as the
// run starts (no input change would raise it). Each raises a bit of the fault word, which the
// real-controller layer's status poll turns into the run's stop and its message.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ControllerErrorTable.h"
#include "VELDMARK/core/CtlLog.h"

namespace veld {

namespace {
constexpr std::uint32_t kFaultEstop = 0x1;
constexpr int kInEstop = 0;
}  // namespace

std::string CTVX::RoadFaultText() {
  std::lock_guard hold(m_csIO);
  return m_strRoadFault;
}

bool CTVX::ControllerLost(std::int32_t result) {
  if (result == 0 || !IsControllerUnreachable(result)) return false;
  std::lock_guard hold(m_csIO);
  // The status poll clears the fault word at every pass: the text kept until the next run starts
  // tells that this failure was logged already.
  std::string text = "The controller does not answer.\n" + ControllerResultText(result);
  if (m_strRoadFault != text) {
    LogPrintf(LOG_ERROR, "The controller does not answer (%ld)", static_cast<long>(result));
    m_strRoadFault = std::move(text);
  }
  m_dwFaultFlags |= kTvxFaultControllerLost;
  return true;
}

void CTVX::CommandRefused(std::int32_t result) {
  if (result == 0 || ControllerLost(result)) return;
  std::lock_guard hold(m_csIO);
  if (!(m_dwFaultFlags & kTvxFaultCommandRefused)) m_strRoadFault = ControllerResultText(result);
  m_dwFaultFlags |= kTvxFaultCommandRefused;
}

void CTVX::RoadFaultsAtRunStart() {
  std::lock_guard hold(m_csIO);
  m_strRoadFault.clear();
  if (!IsInputOn(kInEstop)) return;
  LogPrintf(LOG_VERBOSE, "Estop Pressed");
  m_dwFaultFlags |= kFaultEstop;
}

}  // namespace veld
