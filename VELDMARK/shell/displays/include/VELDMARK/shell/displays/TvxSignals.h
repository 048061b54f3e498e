#pragma once
// The real controller's signals for the status strip, from the core's controller manager.
#include <memory>

#include "VELDMARK/shell/displays/MachineStatusModel.h"

// Null unless the core drives a real controller through its manager.
std::unique_ptr<ControllerSignals> MakeTvxSignals(veld::CtlCore* core);
