#pragma once
// What the status poller compares from one pass to the next, so that a pass which would show
// nothing new asks nothing of the UI thread and the poller can rest while the machine does.
#include <cstdint>

#include "VELDMARK/core/Bits512.h"

namespace veld {
struct CtlCore;
}

// The inputs and outputs as the bars show them.
class IoStatesWatch {
 public:
  // True at the first call and whenever an input or output changed since the last call.
  bool Changed(const veld::CtlCore& core);

 private:
  bool seen_ = false;
  Bits512 inputs_{};
  Bits512 outputs_{};
};

// Whether the machine is at rest: it changes only through the program's own doing (the
// simulation control, without a serial tool changer whose thread changes inputs on its own),
// nothing runs, jogs, pauses or moves, the spindle is off, and the status word, status code,
// interlocks, pending work and the inputs and outputs are as they were at the last call.
class RestWatch {
 public:
  bool AtRest(veld::CtlCore& core);

 private:
  bool seen_ = false;
  std::uint32_t status_ = 0;
  std::uint32_t interlocks_ = 0;
  std::uint32_t pendingWork_ = 0;
  std::uint8_t statusCode_ = 0;
  IoStatesWatch io_;
};
