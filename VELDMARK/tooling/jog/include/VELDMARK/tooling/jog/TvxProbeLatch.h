#pragma once
// The tool-height sensor and probe latch of the real controller, through its controller manager
// and under the manager's controller section.
#include <memory>

#include "VELDMARK/tooling/jog/JogDialogs.h"

namespace veld {

struct CtlCore;

// The latch of the core's real controller, or null when the core drives no real controller.
std::unique_ptr<ProbeLatch> MakeControllerProbeLatch(CtlCore* core);

}  // namespace veld
