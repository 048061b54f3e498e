// Blocks for an output or input the machine has not got: they leave the program, and the operator
// is told once a run for each such output or input, in the message area (where the warning stays
// while the run goes on) and in the log.
#include <cstdio>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcProduce.h"

namespace veld {

namespace {
constexpr int kBitLimit = 511;
constexpr int kMessageKindWarning = 2;

// Whether the run already told the operator about bit n of the set, which now holds it as told.
bool AlreadyTold(Bits512* told, int n) {
  if (n < 0 || n > kBitLimit) return false;
  const bool was = Bits512_Test(told, n);
  Bits512_Set(told, n, true);
  return was;
}

void Warn(NcInterpreter* interp, const char* text) {
  if (interp->host.core == nullptr) return;
  LogPrintf(LOG_WARNING, "%s", text);
  ctl_services().shell->ShowKeptStatusMessage(interp->host.core, text, kMessageKindWarning);
}
}  // namespace

void nc_produced_drop_missing_output(NcInterpreter* interp, NcBlock* b) {
  if (interp == nullptr || b == nullptr) return;
  const int output = b->output;
  NcContext* context = interp->host.context;
  const bool told = context != nullptr && AlreadyTold(&context->missingOutputsTold, output);
  nc_produced_drop(interp, b);
  if (told) return;
  char text[96];
  std::snprintf(text, sizeof text, "Output %d is not on this machine: the program's switching of it does nothing",
                output);
  Warn(interp, text);
}

void nc_produced_drop_missing_skip(NcInterpreter* interp, NcBlock* b) {
  if (interp == nullptr || b == nullptr) return;
  const int input = b->skipMove.input;
  NcContext* context = interp->host.context;
  // The line took the move's target as its end; the machine stays where the move began, and so
  // does the next line.
  if (context != nullptr) {
    nc_ctx_set_program_pos(context, b->skipMove.start);
    nc_ctx_set_start_pos(context, b->skipMove.start);
  }
  const bool told = context != nullptr && AlreadyTold(&context->missingInputsTold, input);
  nc_produced_drop(interp, b);
  if (told) return;
  char text[112];
  std::snprintf(text, sizeof text,
                "Input #%d is not on this machine: the program's skip moves (G31) on it are left out",
                input + 1);
  Warn(interp, text);
}

}  // namespace veld
