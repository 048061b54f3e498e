/*
 * Builds an abort callback that answers 1 once the exit event is set or the halt check says so,
 * and 0 otherwise; either source may be empty.
 */
#include "VELDMARK/controller/inprocess/AbortOnExit.h"

#include "platform/sys/Event.h"

namespace veld {

CController::AbortCallback AbortOnExitOrHalt(std::shared_ptr<vm::sys::Event> exitEvent,
                                             std::function<bool()> haltRequested) {
  return [exitEvent = std::move(exitEvent), halt = std::move(haltRequested)](CController&) -> int32_t {
    if (exitEvent && exitEvent->IsSet()) return 1;
    if (halt && halt()) return 1;
    return 0;
  };
}

}  // namespace veld
