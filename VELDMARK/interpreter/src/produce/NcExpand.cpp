// The default expansion handlers: what a block becomes between the compensated and the expanded
// list.

#include <cstdlib>
#include <new>

#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/RefPointSequence.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcHandlerTables.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcProduce.h"

namespace veld {

namespace nc_expand_detail {

constexpr int kSpindleOutput = 0;
constexpr int kSpindleDirectionOutput = 8;  // on: the spindle turns counter-clockwise
constexpr int kServoGeneratorKind = 4;
constexpr int kRefGeneratorKind = 5;

bool OutputOn(const NcContext* ctx, int bit) {
  return ((ctx->outputs.w[bit >> 5] >> (bit & 31)) & 1u) != 0;
}

// Replaces b by a rapid move to its target from its start; b is freed. Null when the pool is
// exhausted (b is then kept and returned by the caller).
NcBlock* RapidFrom(const NcAxisPos* target, const double* start) {
  return nc_block_new_rapid_move(target, start);
}

// Spindle servo mode on: a spindle stop when the spindle runs, then the wait condition 0, then
// the servo switched on; one block per step.
int ServoStep(NcInterpreter* interp, NcBlock* gen) {
  if (interp == nullptr) return 1;
  const NcContext* ctx = interp->host.context;
  for (;;) {
    NcBlock* b = nullptr;
    switch (gen->object.step) {
      case 0:
        gen->object.step = 1;
        if (ctx->spindleState == 0) continue;
        b = nc_block_new_spindle(0);
        break;
      case 1:
        gen->object.step = 2;
        b = nc_block_new_int72(0);
        break;
      case 2:
        gen->object.step = -1;
        b = nc_block_new_spindle_servo(1);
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

// The reference-return sequence of one type-32 block, with the interpreter's position.
struct RefGenerator : RefSequenceHost {
  NcContext* ctx = nullptr;
  NcBlock* block = nullptr;  // the type-32 block, owned
  RefSequenceState state;
  void GetPosition(double out[4]) override {
    for (int i = 0; i < 4; ++i) out[i] = ctx->programPos[i];
  }
  void SetAxisPosition(int axis, double value) override {
    if (axis >= 0 && axis < 4) ctx->programPos[axis] = value;
  }
  NcBlock* MakeOffsetBlock() override {
    NcAxisPos target{};
    target.mode = kNcPosMachine;
    target.mask = ctx->allAxes != 0 ? ctx->allAxes : 0xF;
    for (int i = 0; i < 4; ++i) target.coords[i] = ctx->programPos[i];
    return nc_block_new_position_set(&target, ctx->programPos, ctx->workOffset, 0);
  }
};

int RefStep(NcInterpreter* interp, NcBlock* gen) {
  auto* g = static_cast<RefGenerator*>(gen->object.object);
  if (interp == nullptr) {
    if (g != nullptr) {
      nc_block_free(g->block);
      delete g;
      gen->object.object = nullptr;
    }
    return 1;
  }
  if (g == nullptr || interp->host.core == nullptr) {
    gen->object.step = -1;
    return 1;
  }
  g->ctx = interp->host.context;
  NcBlock* b = ctl_ref_sequence_next(interp->host.core, g, &g->state);
  if (b == nullptr) {
    gen->object.step = -1;
    return 1;
  }
  ++gen->object.step;
  nc_requeue_block(nc_interp_host(interp), b);
  return 1;
}

}  // namespace nc_expand_detail

NcBlock* nc_expand_output(NcInterpreter* interp, NcBlock* b) {
  using namespace nc_expand_detail;
  if (b->output != kSpindleOutput) return b;
  int state = 0;
  if (b->type == kNcOutputOn) {
    state = OutputOn(interp->host.context, kSpindleDirectionOutput) ? 2 : 1;
  }
  NcBlock* spindle = nc_block_new_spindle(state);
  if (spindle == nullptr) return b;
  nc_block_free(b);
  return spindle;
}

NcBlock* nc_expand_skip_move(NcInterpreter* interp, NcBlock* b) {
  (void)interp;
  NcSkipMoveData& s = b->skipMove;
  if (s.nested != nullptr) return b;
  NcBlock* move = nc_block_new_feed_move(&s.target, s.feed, s.start,
                                         static_cast<uint16_t>(s.flags & 0x2));
  s.nested = move;  // without a block the skip move still runs, with nothing nested
  return b;
}

NcBlock* nc_expand_ref_move(NcInterpreter* interp, NcBlock* b) {
  NcBlock* rapid = nc_expand_detail::RapidFrom(&b->rapidMove.target, b->rapidMove.start);
  if (rapid == nullptr) return b;
  nc_block_free(b);
  // The new move gets its interpretation-time phase at the head of the produced list; what is
  // still at the head afterwards goes on.
  const NcBlock* before = nc_block_list_head(interp->produced);
  nc_block_list_push_front(interp->produced, rapid);
  nc_interp_interpret_head(interp, before);
  if (nc_block_list_head(interp->produced) != rapid) return nullptr;
  return nc_block_list_pop_front(interp->produced);
}

NcBlock* nc_expand_ref_return(NcInterpreter* interp, NcBlock* b) {
  using namespace nc_expand_detail;
  CtlCore* core = interp->host.core;
  if (core == nullptr) return b;
  auto* g = new (std::nothrow) RefGenerator;
  if (g == nullptr) return b;
  g->ctx = interp->host.context;
  g->block = b;
  ctl_ref_sequence_begin(core, &g->state, b);
  NcBlock* gen = nc_block_new_object(kRefGeneratorKind, 0, g, &RefStep);
  if (gen == nullptr) {
    delete g;
    return b;
  }
  return gen;
}

NcBlock* nc_expand_digitise(NcInterpreter* interp, NcBlock* b) {
  (void)interp;
  NcBlock* rapid = nc_expand_detail::RapidFrom(&b->digitise.target, b->digitise.start);
  if (rapid == nullptr) return b;
  nc_block_free(b);
  return rapid;
}

NcBlock* nc_expand_spindle_servo(NcInterpreter* interp, NcBlock* b) {
  using namespace nc_expand_detail;
  (void)interp;
  NcBlock* out = b->value != 0
                     ? nc_block_new_object(kServoGeneratorKind, 0, nullptr, &ServoStep)
                     : nc_block_new_spindle_servo(0);
  if (out == nullptr) return b;
  nc_block_free(b);
  return out;
}

}  // namespace veld
