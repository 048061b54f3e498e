// The homing of a servo spindle that has several index pulses per revolution: one homing block
// becomes a homing on the home input followed by the final homing.

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/interpreter/NcInterpHost.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/tooling/CXTSpindle.h"

namespace veld {

namespace xt_spindle_home {

// Flag words of the homing blocks: converted already; homing on the home input (the input number
// carried in the record).
constexpr std::int32_t kConverted = 0x10000;
constexpr std::int32_t kHomeOnInput = 0x300C8;
constexpr int kGeneratorKind = 67;

NcBlock* NewHoming(std::int32_t flags) {
  NcBlock* b = nc_block_alloc(kNcSpindleServoStart);
  if (b != nullptr) b->value = flags;
  return b;
}

int Step(NcInterpreter* interp, NcBlock* gen) {
  if (interp == nullptr) return 1;  // no object to release
  NcBlock* b = nullptr;
  switch (gen->object.step) {
    case 0:
      gen->object.step = 1;
      b = NewHoming(kHomeOnInput);
      break;
    case 1:
      gen->object.step = 2;
      return 1;
    case 2:
      gen->object.step = -1;
      b = NewHoming(kConverted);
      break;
    default:
      return 1;
  }
  if (b == nullptr) {
    gen->object.step = -1;  // out of blocks: nothing more can be emitted
    return 1;
  }
  nc_requeue_block(nc_interp_host(interp), b);
  return 1;
}

}  // namespace xt_spindle_home

NcBlock* xt_spindle_home_expand(NcInterpreter* /*interp*/, NcBlock* block) {
  using namespace xt_spindle_home;
  if (block == nullptr || block->type != kNcSpindleServoStart || (block->value & kConverted)) return block;
  LogPrintf(LOG_VERBOSE, "Converting HomeSpindle Command into MultiSeg Proc");
  NcBlock* gen = nc_block_new_object(kGeneratorKind, 0, nullptr, &Step);
  if (gen == nullptr) return block;
  nc_block_free(block);
  return gen;
}

}  // namespace veld
