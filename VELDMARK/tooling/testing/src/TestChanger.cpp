/*
 * Plays a tool change as a fixed series of blocks, at most one for each call of the sequence
 * handler. Init gives the handler to the changer base; a call turns the step counter into a block,
 * queues it and moves the counter on, until -1 ends the change. The moves are built from the
 * working position in the ToolChangeRecord and update it, so the steps must run in order.
 */
#include "VELDMARK/tooling/testing/TestChanger.h"

#include "VELDMARK/interpreter/NcInterpHost.h"
#include "VELDMARK/tooling/AtcHandlers.h"
#include "VELDMARK/tooling/ToolChangeRecord.h"

namespace veld::test {

namespace {

constexpr int kDelayMs = 250;

NcBlock* ZUp(ToolChangeRecord* r) {
  NcAxisPos target{};
  for (int i = 0; i < 4; ++i) target.coords[i] = r->posWork[i];
  target.coords[2] = 0;
  target.mask = 4;
  target.mode = kNcPosMachine;
  NcBlock* b = nc_block_new_rapid_move(&target, r->posWork);
  // Updated after the block is built, because posWork is also the move's start; the later move
  // over the target then keeps Z at 0.
  r->posWork[2] = 0;
  return b;
}

// Back over the line's target in X and Y, as the changers end.
NcBlock* ToTarget(ToolChangeRecord* r) {
  NcAxisPos target{};
  for (int i = 0; i < 4; ++i) target.coords[i] = r->posWork[i];
  target.coords[0] = r->posTarget.coords[0];
  target.coords[1] = r->posTarget.coords[1];
  target.mask = 3;
  target.mode = kNcPosMachine;
  NcBlock* b = nc_block_new_rapid_move(&target, r->posWork);
  r->posWork[0] = target.coords[0];
  r->posWork[1] = target.coords[1];
  return b;
}

// One step; none when the step emits nothing. *last ends the sequence after it.
NcBlock* Step(ToolChangeRecord* r, int step, bool* last) {
  switch (step) {
    case 0: return r->nSpindleSpeed != 0 ? nc_block_new_spindle(0) : nullptr;
    case 1: return nc_block_new_callback(&wait_spindle_stopped, 0);
    case 2: return ZUp(r);
    case 3: return nc_block_new_callback(&set_spindle_station_step, r->nNewStation);
    case 4: return nc_block_new_int61(r->nNewTool);
    case 5: return nc_block_new_callback(&delay_step, kDelayMs);
    case 6: return nc_block_new_callback(&sensor_check_step, SensorCheckArg(kSensorCollet, 0));
    case 7: return ToTarget(r);
    default:
      *last = true;
      return r->nSpindleSpeed != 0 ? nc_block_new_spindle(1) : nullptr;
  }
}

}  // namespace

bool TestChanger::Init() {
  if (!initSucceeds) return false;
  m_pfnSequence = &TestChangerSequence;
  return true;
}

int TestChangerSequence(NcInterpreter* interp, NcBlock* block) {
  auto* r = static_cast<ToolChangeRecord*>(block->object.object);
  // The block owns the record. A call without an interpreter is the release, and clearing the
  // pointer keeps a repeated release from deleting it twice.
  if (interp == nullptr) {
    delete r;
    block->object.object = nullptr;
    return 1;
  }
  // Steps that emit nothing are passed over within one call: at speed 0, step 0 gives no block and
  // the wait of step 1 is queued at once.
  while (block->object.step >= 0) {
    bool last = false;
    NcBlock* emitted = Step(r, block->object.step, &last);
    block->object.step = last ? -1 : block->object.step + 1;
    if (emitted != nullptr) {
      nc_requeue_block(nc_interp_host(interp), emitted);
      break;
    }
  }
  return 1;
}

}  // namespace veld::test
