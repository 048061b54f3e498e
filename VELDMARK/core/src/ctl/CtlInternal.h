#pragma once
// Helpers shared by the core's own sources.

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"

namespace veld::ctl_detail {

// Registers the core's texts with the string table (once).
void RegisterCtlStrings();

// The driver entry of slot N of the core's table (null when the core has no table).
template <int N>
typename CtlSlotType<N>::type Slot(const CtlCore* core) {
  if (core == nullptr || core->driver == nullptr) return nullptr;
  return ctl_slot<N>(core->driver);
}

// The process-wide motion-node pool's destruction without driver calls (core gone).
void SetGlobalCore(CtlCore* core);

}  // namespace veld::ctl_detail
