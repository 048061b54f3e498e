#include "VELDMARK/shell/displays/PollWatch.h"

#include <cstring>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/tooling/AtcXT.h"

namespace {

// Status bits of a machine that is doing something or waiting for the operator.
constexpr std::uint32_t kBusyBits = veld::kStFeedholdRequest | veld::kStJogMode | veld::kStRunning |
                                    veld::kStFeedholdActive | veld::kStFeedholdPaused | veld::kStInternalRun |
                                    veld::kStVerify | veld::kStPaused | veld::kStWaitAnswer;
constexpr int kSpindleOutput = 0;

bool Take(std::uint32_t& cache, std::uint32_t value) {
  const bool changed = cache != value;
  cache = value;
  return changed;
}

}  // namespace

bool IoStatesWatch::Changed(const veld::CtlCore& core) {
  Bits512 inputs;
  Bits512 outputs;
  Bits512_Copy(&inputs, &core.inputStates);
  Bits512_Copy(&outputs, &core.outputStates);
  const bool changed = !seen_ || std::memcmp(inputs.w, inputs_.w, sizeof inputs.w) != 0 ||
                       std::memcmp(outputs.w, outputs_.w, sizeof outputs.w) != 0;
  seen_ = true;
  inputs_ = inputs;
  outputs_ = outputs;
  return changed;
}

bool RestWatch::AtRest(veld::CtlCore& core) {
  // Every comparison runs, so the next call compares with this pass.
  bool changed = !seen_;
  seen_ = true;
  const std::uint32_t status = veld::ctl_status(&core);
  changed |= Take(status_, status);
  changed |= Take(interlocks_, core.interlocks.load());
  changed |= Take(pendingWork_, core.pendingWork.load());
  const std::uint8_t code = core.statusCode.load();
  changed |= code != statusCode_;
  statusCode_ = code;
  changed |= io_.Changed(core);
  if (changed) return false;
  // A serial tool changer's own thread stores its status in the inputs every 100 ms.
  if (core.controllerKind != veld::kCtlKindSimulation || dynamic_cast<const veld::CAtcXT*>(core.atc) != nullptr) {
    return false;
  }
  if ((status & kBusyBits) != 0 || Bits512_Test(&core.outputStates, kSpindleOutput)) return false;
  return veld::ctl_axes_moving(&core, 0xF) == 0;
}
