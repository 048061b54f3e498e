/*
 * Gives the block handlers their common access to the core, the interpreter and the operator's
 * message area. A handler called at interpretation first turns its owner into an InterpretCall and
 * passes that to the helpers that drop or replace a block. Handlers in later phases keep small
 * values in the node's scratch words and show or clear messages through the shell service. The
 * hold bit in the status word is shared with the produce loop, and clearing it also wakes the run.
 */
#include "HandlerSupport.h"

#include <cstring>

#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcProduce.h"

namespace veld {

namespace handler_detail {

// A null owner gives three null members, so callers test the member they need.
InterpretCall AtInterpretation(void* owner) {
  InterpretCall call{nullptr, static_cast<NcInterpreter*>(owner), nullptr};
  if (call.interp != nullptr) {
    call.core = call.interp->host.core;
    call.context = call.interp->host.context;
  }
  return call;
}

// The index is not checked and must be 0 to 2, as there are three words.
uint32_t Scratch(const CtlMotionNode* node, int index) {
  uint32_t value = 0;
  std::memcpy(&value, node->scratch + 4 * index, sizeof value);
  return value;
}

void SetScratch(CtlMotionNode* node, int index, uint32_t value) {
  std::memcpy(node->scratch + 4 * index, &value, sizeof value);
}

void ShowText(CtlCore* core, const char* text, int kind) {
  ctl_services().shell->ShowStatusMessage(core, text, kind);
}

void ClearText(CtlCore* core) { ctl_services().shell->ShowStatusMessage(core, nullptr, 0); }

void SetHold(CtlCore* core, bool on) {
  if (core == nullptr) return;
  if (on) {
    core->statusWord.fetch_or(kStWaitAnswer);
  } else {
    // The bit goes before the wake-up, so that the woken run does not find the hold still set.
    core->statusWord.fetch_and(~kStWaitAnswer);
    ctl_wake_run(core);
  }
}

void DropBlock(const InterpretCall& call, NcBlock* block) {
  // A block on the produced list has to leave through the interpreter; freeing it directly would
  // leave the list pointing at freed memory.
  if (call.interp != nullptr && call.interp->produced != nullptr && nc_block_list_contains(call.interp->produced, block)) {
    nc_produced_drop(call.interp, block);
  } else {
    nc_block_free(block);
  }
}

void ReplaceWithStop(const InterpretCall& call, NcBlock* block, int code, const char* text) {
  nc_produced_replace_with_stop(call.interp, block, code, text);
}

const std::string& ProgramPathOf(const CtlCore* core) {
  // Gives the no-document case a string that outlives the call, since the result is a reference.
  static const std::string kNone;
  return core != nullptr && core->textSource != nullptr ? core->textSource->path : kNone;
}

void RegisterHandlerStrings() {
  static const ResString kStrings[] = {
      {8227, "Pause at Line "},
      {8247, "Programmed Pause... %4.1lf Seconds remaining"},
      {8248, "Waiting for Input #%d to go %s..."},
      {2196, "Waiting for Spindle to Start..."},
  };
  // The comma expression makes registration part of a static's initialisation, which C++ runs just
  // once.
  static const bool registered = (RegisterResStrings(kStrings), true);
  (void)registered;
}

}  // namespace handler_detail

using namespace handler_detail;

bool ctl_bitset_test(const uint32_t* words, int n) {
  if (words == nullptr || n < 0) return false;
  // For n = 37 this reads word 1, bit 5. The caller must know that the array reaches that far.
  return ((words[n >> 5] >> (n & 31)) & 1u) != 0;
}

bool ctl_input_configured(const CtlCore* core, int n) {
  return n >= 0 && n <= 511 && Bits512_Test(&core->validInputs, n);
}

bool ctl_input_test(const CtlCore* core, int n) {
  return n >= 0 && n <= 511 && Bits512_Test(&core->inputStates, n);
}

void ctl_flag_axis_updates(CtlCore* core, int mask) {
  if (!core->axes) return;
  const int count = core->axisCount < 4 ? core->axisCount : 4;
  for (int i = 0; i < count; ++i) {
    // A mask of 0x5 marks axes 0 and 2; bits beyond the axis count are ignored.
    if (mask & (1 << i)) core->axes[i].positionChanged.store(1);
  }
  core->refreshWanted.store(1);
}

void ctl_handler_message(CtlCore* core, const char* text, int kind) { ShowText(core, text, kind); }

}  // namespace veld
