#pragma once
// What the controller manager's output map gives a logical output.
#include "VELDMARK/controller/TVXConfigBlock.h"

namespace veld {

// Whether the machine has the logical output: the spindle's (0), or one whose map entry drives a
// controller output (a standard or a COMMS one). Switching any other keeps only its state bit.
bool OutputOnMachine(const TVXConfigBlock& config, int n);

}  // namespace veld
