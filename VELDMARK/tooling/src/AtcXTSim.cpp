// The 45K variant and the simulated changer on the software link.
#include "VELDMARK/tooling/AtcXT.h"

namespace veld {

CAtcXT45K::CAtcXT45K() {
  m_nStations = 12;
  m_wExpectedFirmware = 0x0421;
}

CAtcXTSim::CAtcXTSim() = default;

CAtcXTSim::~CAtcXTSim() {
  // The thread runs this class's loop: it ends before the members it uses go.
  StopPolling();
}

int CAtcXTSim::Connect(int open) {
  if (open) m_pLink = std::make_unique<CAtcXTCommSim>();
  return CAtcXT::Connect(open);
}

int CAtcXTSim::SendCommand(const XTCommand& command) {
  const int result = CAtcXT::SendCommand(command);
  if (result == kXtOk) ClearReadyAfterSend();
  return result;
}

int CAtcXTSim::CommThread() { return RunPollingLoop(static_cast<std::uint32_t>(m_nPollPeriod), true); }

}  // namespace veld
