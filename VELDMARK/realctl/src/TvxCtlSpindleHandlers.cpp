// Spindle blocks of the real controller: on and off, the waits for the spindle, single-node
// execution, the servo spindle's blocks and the spindle-start expansion.

#include <cstdint>
#include <new>

#include "TvxCtlHandlerSupport.h"
#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpHost.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/realctl/TvxCtlHandlers.h"
#include "VELDMARK/realctl/TvxCtlPause.h"

namespace veld {

namespace tvx_spindle {

using namespace tvx_handlers;

// Carries spindle blocks through the controller's phases and expands a spindle start into a short
// sequence. Phase 6 treats the block on the interpreter's side, phase 4 prepares its node, phase 5
// sends it or marks it sent, phase 1 starts it, phase 2 is polled for completion and phase 3
// brings the core's state up to date. A handler that queues an entry with the manager must also
// take its completion through tvx_ctl_move_done, or the count no longer fits the moves that
// follow. The expansion emits its blocks one per call, and its start block carries a negative
// state so that it is not expanded again.
constexpr std::uint32_t kSpindleReferenced = 0x40000;
constexpr std::int32_t kHomeValueInRecord = 0x20000;
constexpr int kDoorOpenError = 48;
constexpr int kSoftLimitError = 25;
constexpr const char* kSoftLimitText = "Motion Exceeds Soft Limits!\nCorrect program, or change or disable Soft Limits.";
constexpr int kSpindleStartKind = 4;

struct SpindleCall {
  CtlCore* core;
  CtlMotionNode* node;
  CTVX* tvx;
  NcBlock* block;
};

// The core, node, manager and block of a call in phases 1-5; false when one is missing.
bool At(void* owner, void* item, SpindleCall& call) {
  call.core = static_cast<CtlCore*>(owner);
  call.node = static_cast<CtlMotionNode*>(item);
  call.tvx = tvx_ctl_manager(call.core);
  call.block = call.node != nullptr ? call.node->block : nullptr;
  return call.tvx != nullptr && call.block != nullptr;
}

// Bit 0x40000 of the core's spindle flags follows the spindle's referenced answer.
void UpdateReferenced(CtlCore* core, CTVX& tvx) {
  // Without a spindle object the bit is cleared, just as for one that is not homed.
  if (tvx.Spindle() != nullptr && tvx.Spindle()->IsHomed()) {
    core->spindleFlags |= kSpindleReferenced;
  } else {
    core->spindleFlags &= ~kSpindleReferenced;
  }
}

// The spindle wait's condition: stopped rotating (0) or at speed (1).
bool SpindleWaitHolds(const CTVX& tvx, int value) {
  // Any value other than 0 waits for the at-speed input.
  return value == 0 ? !tvx.IsInputOn(kInRotating) : tvx.IsInputOn(kInAtSpeed);
}

// Phase 4 of a spindle positioning record (kind 15): the first axis stays where it is.
int PrepareSpindlePosition(const SpindleCall& c, double firstAxis, double angle, double rate) {
  TvxCtlContext* context = tvx_ctl_context(c.core);
  auto* rec = static_cast<MoveProfileRecord*>(c.node->driverData);
  if (context == nullptr || rec == nullptr) return 0;
  rec->Init(kMoveSpindlePositioning, TakeMoveId(*context, c.node));
  PrepareStop(*context, *rec);
  rec->spindlePosition.first = static_cast<float>(firstAxis);
  rec->spindlePosition.angle = static_cast<float>(angle);
  rec->feed = static_cast<float>(rate);
  return 1;
}

// The spindle-start sequence, one block per call of its generator.
struct SpindleStart {
  int value;  // 1 clockwise, 2 counter-clockwise
};

// Waits while the spindle still turns from before and its output is off.
int WaitForSpindleStop(CtlCore* core, NcBlock*, int phase) {
  CTVX* tvx = tvx_ctl_manager(core);
  // Without a manager each phase reports success, so the start sequence is not held up.
  if (tvx == nullptr) return 1;
  // Only a spindle running down counts. With the output on, rotation is intended and the wait ends
  // at once.
  const bool turning = !tvx->IsOutputOn(kOutSpindle) && tvx->IsInputOn(kInRotating);
  switch (phase) {
    case 1:
      if (turning) ShowText(core, "Waiting for Spindle to Start...");
      return 1;
    case 2:
      return turning ? 0 : 1;
    case 3:
      ClearText(core);
      return 1;
    default:
      return 1;
  }
}

// Each call emits at most one block and stores the next step first. With the spindle at 1 and a
// start for 2, the calls give state 0, the wait callback, state -2 and the int72 block. A null
// interpreter asks for cleanup and frees the record.
int SpindleStartStep(NcInterpreter* interp, NcBlock* gen) {
  auto* start = static_cast<SpindleStart*>(gen->object.object);
  if (interp == nullptr) {
    delete start;
    gen->object.object = nullptr;
    return 1;
  }
  NcContext* ctx = interp->host.context;
  if (start == nullptr || ctx == nullptr) {
    gen->object.step = -1;
    return 1;
  }
  for (;;) {
    NcBlock* b = nullptr;
    switch (gen->object.step) {
      case 0:
        gen->object.step = 1;
        // A stop is needed only for a change of direction. From standstill, or when already
        // turning the right way, the loop goes straight on to the wait.
        if (ctx->spindleState == 0 || ctx->spindleState == start->value) continue;
        b = nc_block_new_spindle(0);
        break;
      case 1:
        gen->object.step = 2;
        b = nc_block_new_callback(&WaitForSpindleStop, 0);
        break;
      case 2:
        gen->object.step = 4;
        // Negated so that this expansion passes it on as it is.
        b = nc_block_new_spindle(-start->value);
        // The block carries the negated value, so the context is given the real state here; the
        // next start compares against it.
        ctx->spindleState = start->value;
        break;
      case 4:
        // The sequence is marked finished before its last block goes out, so a further call falls
        // to the default and emits nothing.
        gen->object.step = -1;
        b = nc_block_new_int72(1);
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
}

}  // namespace tvx_spindle

int tvx_ctl_spindle_handler(void* owner, void* item, int phase) {
  using namespace tvx_spindle;
  // Must come before At: in phase 6 the owner is the interpreter and the item the block, as the
  // axis-move handler's casts show, and At would read them as core and node.
  if (phase == 6) return DefaultPhase(owner, item, phase, kNcSpindle);
  tvx_spindle::SpindleCall c{};
  if (!At(owner, item, c)) return 0;
  const int value = c.block->spindleState;
  const bool on = value != 0;
  switch (phase) {
    case 1:
      // The direction is settled before the spindle output is queued, so the spindle does not
      // start the wrong way round. The output is written only when it differs from what is wanted,
      // and a failed write returns before anything is queued.
      if (c.tvx->IsOutputOn(kOutReverse) != (value == 2) && !c.tvx->SetOutput(kOutReverse, value == 2)) return 0;
      if (!c.tvx->QueueOutput(kOutSpindle, on, 0)) return 0;
      if (!on) ctl_restart_spindle_wait(c.core);
      return 1;
    case 2:
      // The spindle's output entry, queued as the block started, is this block's completion: the
      // manager counts every entry it retires, and one left untaken would end the next move's
      // block while that move is still in the controller (the retract after M5 cut short).
      return tvx_ctl_move_done(c.core);
    case 5:
      // Applies to starts alone; state 0 goes through with the door open. A refused start sets the
      // status code and leaves the node without kNodeSent, although the phase returns 1.
      if (on && (c.tvx->IsInputOn(kInDoorOpen) || c.tvx->IsOutputOn(kOutDoorOpen))) {
        ctl_set_status_code(c.core, kDoorOpenError);
        return 1;
      }
      c.node->flags |= kNodeSent;
      return 1;
    case 3:
      // The core's copy of the outputs changes only at completion, not when the entry is queued.
      // The reverse bit is updated for a start, where the direction matters.
      Bits512_Set(&c.core->outputStates, kOutSpindle, on);
      if (on) Bits512_Set(&c.core->outputStates, kOutReverse, value == 2);
      tvx_ctl_pause_check(c.core, c.block);
      return 1;
    case 4:
      c.node->flags |= kNodeAlone;
      return 1;
    default:
      return 1;
  }
}

int tvx_ctl_spindle_wait_handler(void* owner, void* item, int phase) {
  using namespace tvx_spindle;
  if (phase == 6) return 1;
  tvx_spindle::SpindleCall c{};
  if (!At(owner, item, c)) return 0;
  const int value = c.block->value;
  switch (phase) {
    case 1:
      // The text appears only if the condition does not hold yet. Phase 3 clears it either way.
      if (!SpindleWaitHolds(*c.tvx, value)) {
        ShowText(c.core, value == 0 ? "Waiting for Spindle to Stop Rotating..." : "Waiting for Spindle to be At Speed...");
      }
      return 1;
    case 2:
      return SpindleWaitHolds(*c.tvx, value) ? 1 : 0;
    case 3:
      ClearText(c.core);
      return 1;
    case 4:
      c.node->flags |= kNodeDrainAfter;
      return 1;
    default:
      return 1;
  }
}

int tvx_ctl_single_node_handler(void* owner, void* item, int phase) {
  using namespace tvx_spindle;
  if (phase == 6) return DefaultPhase(owner, item, phase, kNcSingleNode);
  tvx_spindle::SpindleCall c{};
  if (!At(owner, item, c)) return 0;
  TvxCtlContext* context = tvx_ctl_context(c.core);
  switch (phase) {
    case 1:
      // The depth lets these blocks nest: for on, on, off, off, look-ahead goes off at the first
      // and comes back at the fourth. An off at depth 0 is ignored, so the count never goes
      // negative here.
      if (c.block->value != 0) {
        // No look-ahead while the nesting lasts.
        if (context->singleNodeDepth++ == 0) tvx_ctl_set_look_ahead(c.core, false);
      } else if (context->singleNodeDepth > 0 && --context->singleNodeDepth == 0) {
        tvx_ctl_set_look_ahead(c.core, true);
      }
      return 1;
    case 4:
      c.node->flags |= kNodePauseBefore;
      return 1;
    default:
      return 1;
  }
}

int tvx_ctl_axis_move_handler(void* owner, void* item, int phase) {
  using namespace tvx_spindle;
  if (phase == 6) {
    auto* block = static_cast<NcBlock*>(item);
    auto* interp = static_cast<NcInterpreter*>(owner);
    CtlCore* core = interp != nullptr ? interp->host.core : nullptr;
    if (block == nullptr || core == nullptr) return 1;
    const NcSpindleAxisMoveData& m = block->spindleAxisMove;
    double start[4];
    double target[4];
    // Start and target differ in the geared axis alone, so the limit check sees just that axis
    // moving. An index of 4 or more leaves them equal.
    for (int i = 0; i < 4; ++i) start[i] = target[i] = m.start[i];
    if (m.axis < 4) target[m.axis] = m.position;
    double limits[3][2] = {};
    for (int a = 0; a < 3 && core->axes && a < core->axisCount; ++a) {
      limits[a][0] = core->axes[a].softLimNeg;
      limits[a][1] = core->axes[a].softLimPos;
    }
    const int axes = core->axisCount < 3 ? core->axisCount : 3;
    // The mask has one bit per checked axis, 7 for three axes. Only the answer counts: a nonzero
    // result replaces the block with a stop, and the clipped coordinates are dropped, because a
    // geared move cut short would no longer match its spindle angle.
    if ((ctl_status(core) & kStSoftLimits) && ctl_clip_to_soft_limits(start, target, limits, (1 << axes) - 1) != 0) {
      nc_produced_replace_with_stop(interp, block, kSoftLimitError, kSoftLimitText);
    }
    return 1;
  }
  tvx_spindle::SpindleCall c{};
  if (!At(owner, item, c)) return 0;
  if (phase != 4) return CommonPhase(c.core, c.node, phase);
  const NcSpindleAxisMoveData& m = c.block->spindleAxisMove;
  // The geared axis's end position is not passed on. That axis follows the spindle through the
  // gearing queued by the follow block, so the follow block must come first. The angle runs over
  // whole turns: eight turns of tapping arrive as 2880 degrees.
  return PrepareSpindlePosition(c, m.start[0], m.spindleAngle, m.rate);
}

int tvx_ctl_spindle_home_handler(void* owner, void* item, int phase) {
  using namespace tvx_spindle;
  if (phase == 6) return DefaultPhase(owner, item, phase, kNcSpindleServoStart);
  tvx_spindle::SpindleCall c{};
  if (!At(owner, item, c)) return 0;
  const std::int32_t value = c.block->value;
  switch (phase) {
    case 4: {
      TvxCtlContext* context = tvx_ctl_context(c.core);
      auto* rec = static_cast<MoveProfileRecord*>(c.node->driverData);
      if (context == nullptr || rec == nullptr) return 0;
      rec->Init(kMoveSpindleHoming, TakeMoveId(*context, c.node));
      PrepareStop(*context, *rec);
      // The low 16 bits become the home input: 0x20005 gives 5. Without the flag bit the record's
      // field is left as Init set it.
      if (value & kHomeValueInRecord) rec->spindleHoming.homeInput = static_cast<std::uint16_t>(value);
      return 1;
    }
    case 3:
      // With a home input carried in the block, the core's referenced bit is left unchanged.
      if (!(value & kHomeValueInRecord)) UpdateReferenced(c.core, *c.tvx);
      return CommonPhase(c.core, c.node, phase);
    default:
      return CommonPhase(c.core, c.node, phase);
  }
}

int tvx_ctl_spindle_orient_handler(void* owner, void* item, int phase) {
  using namespace tvx_spindle;
  if (phase == 6) return DefaultPhase(owner, item, phase, kNcSpindleOrient);
  tvx_spindle::SpindleCall c{};
  if (!At(owner, item, c)) return 0;
  if (phase != 4) return CommonPhase(c.core, c.node, phase);
  const NcSpindleOrientData& o = c.block->spindleOrient;
  // The first axis's current coordinate is passed as its target, so orienting turns the spindle
  // without moving that axis.
  return PrepareSpindlePosition(c, o.current[0], o.angle, o.rate);
}

int tvx_ctl_spindle_servo_handler(void* owner, void* item, int phase) {
  using namespace tvx_spindle;
  if (phase == 6) return DefaultPhase(owner, item, phase, kNcSpindleServoSwitch);
  tvx_spindle::SpindleCall c{};
  if (!At(owner, item, c)) return 0;
  switch (phase) {
    case 5:
      c.node->flags |= kNodeSent;
      // The switch is queued rather than made directly, so it keeps its place among the queued
      // moves. Only value 1 turns the servo state on.
      return c.tvx->QueueSpindleState(c.block->value == 1 ? 1 : 0) ? 1 : 0;
    case 2:
      return tvx_ctl_move_done(c.core);
    case 3:
      // The core's mode changes once the queued switch is complete. The referenced bit is read
      // again because it has to match the spindle after the switch.
      c.core->spindleMode.store(c.block->value);
      UpdateReferenced(c.core, *c.tvx);
      tvx_ctl_pause_check(c.core, c.block);
      return 1;
    default:
      return 1;
  }
}

int tvx_ctl_spindle_follow_handler(void* owner, void* item, int phase) {
  using namespace tvx_spindle;
  if (phase == 6) return DefaultPhase(owner, item, phase, kNcSpindleFollow);
  tvx_spindle::SpindleCall c{};
  if (!At(owner, item, c)) return 0;
  switch (phase) {
    case 5: {
      const NcSpindleFollowData& f = c.block->spindleFollow;
      c.node->flags |= kNodeSent;
      // Queues the gearing of the axis to the spindle's master channel. For tapping the ratio is
      // the pitch, and the off block from the tapping cycle passes 0.
      return c.tvx->QueueSpindleSync(f.on != 0, c.tvx->m_iSpindleMasterChannel, f.axis, static_cast<float>(f.ratio)) ? 1
                                                                                                                   : 0;
    }
    case 2:
      return tvx_ctl_move_done(c.core);
    case 3:
      tvx_ctl_pause_check(c.core, c.block);
      return 1;
    default:
      return 1;
  }
}

NcBlock* tvx_ctl_spindle_expand(NcInterpreter* interp, NcBlock* block) {
  using namespace tvx_spindle;
  (void)interp;
  if (block == nullptr || block->type != kNcSpindle) return block;
  // State 0 is a stop and passes unchanged. A negative state comes from SpindleStartStep: -2
  // becomes 2 here and goes on as a plain block, without which the start would expand endlessly.
  if (block->spindleState <= 0) {
    block->spindleState = -block->spindleState;
    return block;
  }
  // The record keeps just the state, so the original block can be freed once the generator exists.
  // If either allocation fails, the original is returned and still belongs to the caller.
  auto* start = new (std::nothrow) SpindleStart{block->spindleState};
  if (start == nullptr) return block;
  NcBlock* gen = nc_block_new_object(kSpindleStartKind, 0, start, &SpindleStartStep);
  if (gen == nullptr) {
    delete start;
    return block;
  }
  nc_block_free(block);
  return gen;
}

}  // namespace veld
