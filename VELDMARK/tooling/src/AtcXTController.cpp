// The XT changers on the real controller: the unit on its serial port, the status poll into the
// controller manager's inputs, and the 45K variant's own tool-change sequence.
#include "VELDMARK/tooling/AtcXT.h"

namespace veld {

bool CAtcXT45K::Init() {
  if (!CAtcXT::Init()) return false;
  m_pfnSequence = &xt45k_sequence;
  return true;
}

template <class XtClass>
CTVXXTAtcOf<XtClass>::~CTVXXTAtcOf() {
  // The thread runs this class's loop: it ends before the members it uses go.
  this->StopPolling();
}

template <class XtClass>
int CTVXXTAtcOf<XtClass>::Connect(int open) {
  if (open) this->m_pLink = std::make_unique<CAtcXTCommRobust>();
  return CAtcXT::Connect(open);
}

template <class XtClass>
int CTVXXTAtcOf<XtClass>::SendCommand(const XTCommand& command) {
  const int result = CAtcXT::SendCommand(command);
  if (result == kXtOk) this->ClearReadyAfterSend();
  return result;
}

template <class XtClass>
int CTVXXTAtcOf<XtClass>::CommThread() {
  return this->RunPollingLoop(static_cast<std::uint32_t>(m_nPollPeriod), false);
}

template class CTVXXTAtcOf<CAtcXT>;
template class CTVXXTAtcOf<CAtcXT45K>;

}  // namespace veld
