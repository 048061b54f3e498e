// An output block for an output the machine has not got: it leaves the program, and the operator
// is told once a run.
#include <cstdio>

#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcProduce.h"

namespace veld {

namespace {
constexpr int kOutputLimit = 511;
constexpr int kMessageKindWarning = 2;
}  // namespace

void nc_produced_drop_missing_output(NcInterpreter* interp, NcBlock* b) {
  if (interp == nullptr || b == nullptr) return;
  const int output = b->output;
  NcContext* context = interp->host.context;
  bool told = false;
  if (context != nullptr && output >= 0 && output <= kOutputLimit) {
    told = Bits512_Test(&context->missingOutputsTold, output);
    Bits512_Set(&context->missingOutputsTold, output, true);
  }
  nc_produced_drop(interp, b);
  if (told || interp->host.core == nullptr) return;
  char text[96];
  std::snprintf(text, sizeof text, "Output %d is not on this machine: the program's switching of it does nothing",
                output);
  ctl_services().shell->ShowStatusMessage(interp->host.core, text, kMessageKindWarning);
}

}  // namespace veld
