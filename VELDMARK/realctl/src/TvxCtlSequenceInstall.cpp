// Puts the real controller's sequences into a started core.

#include "TvxCtlHandlerSupport.h"
#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/realctl/TvxCtlSequences.h"

namespace veld {

namespace tvx_sequences {

using namespace tvx_handlers;

// Callback blocks run through the default handler; this layer's callbacks find their node in the
// context meanwhile.
int CallbackWithNode(void* owner, void* item, int phase) {
  if (phase == 6) return DefaultPhase(owner, item, phase, kNcCallback);
  TvxCtlContext* context = tvx_ctl_context(static_cast<CtlCore*>(owner));
  if (context == nullptr) return DefaultPhase(owner, item, phase, kNcCallback);
  CtlMotionNode* before = context->callbackNode;
  context->callbackNode = static_cast<CtlMotionNode*>(item);
  const int result = DefaultPhase(owner, item, phase, kNcCallback);
  context->callbackNode = before;
  return result;
}

bool SpindleAngle(CtlCore* core, double* degrees) {
  CTVX* tvx = tvx_ctl_manager(core);
  CSpindle* spindle = tvx != nullptr ? tvx->Spindle() : nullptr;
  return spindle != nullptr && spindle->GetPosition(degrees, 1) != 0;
}

}  // namespace tvx_sequences

void tvx_ctl_install_sequences(CtlCore* core) {
  using namespace tvx_sequences;
  if (core == nullptr || !core->handlers) return;
  auto& h = *core->handlers;
  h[kNcCallback] = &CallbackWithNode;
  // No block has type 57: its slot carries the tool-insert generator, which the interpreter takes
  // from here at each run start and calls as a generator.
  h[kNcToolInsert] = reinterpret_cast<CtlTypeHandler>(reinterpret_cast<CtlAnyFn>(&tvx_ctl_tool_insert_sequence));
  h[kNcDigitiseMove] = &tvx_ctl_probe_handler;
  if (core->expanders) {
    (*core->expanders)[kNcRefReturn] = &tvx_ctl_reference_expand;
    (*core->expanders)[kNcDigitiseMove] = nullptr;  // probe moves go to the controller as they are
  }
  bool registered = false;
  for (const CtlCustomCode& c : core->customCodes) registered |= c.group == 1 && c.code == 5;
  if (!registered) ctl_add_custom_code(core, 1, 5, &tvx_ctl_tool_height_code);
  core->rigidTap = &tvx_ctl_rigid_tap;
  core->spindleAngle = &SpindleAngle;
}

}  // namespace veld
