// The program's end on the controller: a run ends normally only once the controller has made
// everything the run queued. Each block the core retires takes one completion from the manager,
// and the manager hands one out for each queue entry it retires; where the two counts part, the
// core reaches the program's end with moves still in the queue (unsent, or in the controller's
// move buffer). That end is a fault, never a normal stop.

#include <mutex>
#include <string>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlLog.h"

namespace veld {

bool CTVX::EverythingQueuedExecuted() {
  std::lock_guard hold(m_csQueue);
  int left = 0;
  int unsent = 0;
  // The first command left that is not a line marker: the run stops at the line it belongs to.
  QueueEntry* first = nullptr;
  for (CommandRing* ring : {m_pQueue.get(), m_pPauseQueue.get()}) {
    int index = ring->HeadIndex();
    while (QueueEntry* e = ring->Walk(index)) {
      if (first == nullptr && ring == m_pQueue.get() && e->kind != kQueueStopMarker) first = e;
      ++left;
      if (e->kind == kQueueMotion && !e->Sent) ++unsent;
    }
    // While the queues are swapped the pause ring holds the run's own queue; unswapped it holds
    // nothing of the run.
    if (!m_bQueuesSwapped) break;
  }
  if (left == 0) return true;
  m_iLineReached = LineOfQueuedEntry(first);
  std::string text = "The program ended with commands the controller has not made: " + std::to_string(left) +
                     " left, " + std::to_string(unsent) + " of them moves never sent";
  LogPrintf(LOG_ERROR, "%s", text.c_str());
  std::lock_guard holdIO(m_csIO);
  if (m_strRoadFault.empty()) m_strRoadFault = std::move(text);
  m_dwFaultFlags |= kTvxFaultCommandRefused;
  return false;
}

}  // namespace veld
