// The manual tool-change sequence and the soft-limit switch callback.
#include "VELDMARK/interpreter/NcToolChange.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpHost.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcResolve.h"

namespace veld {

namespace toolchange_detail {

constexpr uint32_t kMarker = kNcToolChangeMarker;
constexpr uint32_t kMarkerRemove = kNcToolChangeMarkerRemove;
constexpr uint32_t kToolGiven = kNcToolChangeToolGiven;

using Record = NcToolChangeRecord;

Record* RecordOf(NcBlock* gen) { return static_cast<Record*>(gen->object.object); }

NcBlock* ZMove(NcContext* ctx, Record* r, double z, bool rapid, double feed) {
  NcAxisPos t{};
  std::memcpy(t.coords, r->current, sizeof(t.coords));
  t.coords[2] = z;
  t.mask = 4;
  t.mode = kNcPosMachine;
  NcBlock* b = rapid ? nc_block_new_rapid_move(&t, r->current)
                     : nc_block_new_feed_move(&t, feed, r->current, 0);
  r->current[2] = z;
  ctx->programPos[2] = z;
  return b;
}

constexpr double kNotHomedDrop = 0.125;

// The machine Z the first move of the change goes to: the line's Z, machine Z 0 on a homed
// machine, else the lift distance above the start position (where the new tool's tip is at the
// old one's).
double ChangeZ(const NcContext* ctx, const Record* r) {
  if ((r->axisMask & 4) != 0) return r->target.coords[2];
  if ((ctx->options & kNcOptHomed) != 0) return 0.0;
  return r->start[2] + ctx->toolChangeLift;
}

// Whether the head drops a little after the lift, before the prompt: only on a machine that is
// not homed, when the line gave no Z.
bool DropsBeforePrompt(const NcContext* ctx, const Record* r) {
  return (r->axisMask & 4) == 0 && (ctx->options & kNcOptHomed) == 0;
}

// The machine Z the head waits at for the new tool, where the moves after the prompt start.
double PromptZ(const NcContext* ctx, const Record* r) {
  return ChangeZ(ctx, r) - (DropsBeforePrompt(ctx, r) ? kNotHomedDrop : 0.0);
}

// One step of the sequence; none when the step emits nothing.
NcBlock* Step(NcInterpHost* host, NcContext* ctx, Record* r, int step, bool* ends) {
  const bool homed = (ctx->options & kNcOptHomed) != 0;
  const bool lineZ = (r->axisMask & 4) != 0;
  const double feed = r->feedGiven ? ctx->feed : ctx->toolChangeFeed;
  switch (step) {
    case 0:
      return r->spindle != 0 ? nc_block_new_spindle(0) : nullptr;
    case 1:
      return ZMove(ctx, r, ChangeZ(ctx, r), homed && !lineZ, feed);
    case 2:
      if (!DropsBeforePrompt(ctx, r)) return nullptr;
      return ZMove(ctx, r, PromptZ(ctx, r), true, 0.0);
    case 3: {
      char text[2 * kNcBlockTextSize];  // cut to the block text size when the block is made
      if (r->flags & kMarker) {
        *ends = true;
        if (r->flags & kMarkerRemove) {
          std::snprintf(text, sizeof(text), "\\bRemove the Tool from the spindle now");
        } else if (r->tool == 0) {
          std::snprintf(text, sizeof(text), "\\bInsert the Reference Tool now");
        } else {
          std::snprintf(text, sizeof(text), "\\bInsert Tool %d now", r->tool);
        }
      } else if (r->flags & kToolGiven) {
        char desc[127] = {};
        if (host->toolDescription != nullptr) {
          host->toolDescription(host, r->tool, desc, sizeof(desc));
          desc[sizeof(desc) - 1] = '\0';
        }
        std::snprintf(text, sizeof(text), "\\bInsert Tool %d now (%s)", r->tool, desc);
      } else {
        std::snprintf(text, sizeof(text), "\\bInsert the correct Tool now");
      }
      return nc_block_new_message(0, 1, text, 1);
    }
    case 4:
      return r->spindle != 0 ? nc_block_new_spindle(r->spindle) : nullptr;
    case 5:
      if ((r->target.mask & 3) == 0) *ends = true;
      return nullptr;
    case 6: {
      *ends = true;
      NcAxisPos t = r->target;
      t.mask = static_cast<uint8_t>(t.mask & ~4u);
      NcBlock* b = nc_block_new_feed_move(&t, ctx->feed, r->current, 0);
      for (int i = 0; i < 4; ++i) {
        if ((t.mask >> i) & 1) r->current[i] = t.coords[i];
      }
      return b;
    }
    default:
      *ends = true;
      return nullptr;
  }
}

}  // namespace toolchange_detail


void nc_toolchange_discard(NcContext* ctx) {
  if (ctx->pendingToolChange != nullptr) {
    nc_block_free(static_cast<NcBlock*>(ctx->pendingToolChange));
    ctx->pendingToolChange = nullptr;
  }
}

int nc_toolchange_record(int step, NcContext* ctx, NcBlockList* produced) {
  NcModalState* m = ctx->modal;
  if (step == 0) {
    nc_toolchange_discard(ctx);
    if (ctx->toolInsert == nullptr) {
      return 2049;
    }
    auto* r = static_cast<toolchange_detail::Record*>(std::calloc(1, sizeof(toolchange_detail::Record)));
    if (r == nullptr) return 1024;
    NcBlock* gen = nc_block_new_object(4, 0, r, ctx->toolInsert);
    if (gen == nullptr) {
      std::free(r);
      return 1024;
    }
    ctx->pendingToolChange = gen;
    r->axisMask = m->axisMask;
    r->feedGiven = ((m->letters >> ('F' - 'A')) & 1) != 0;
    std::memcpy(r->lengthBefore, ctx->toolLength, sizeof(r->lengthBefore));
    if ((m->letters >> ('T' - 'A')) & 1) {
      r->flags |= toolchange_detail::kToolGiven;
      int tool = 0;
      if (!nc_tool_number(m->letterValue['T' - 'A'], &tool)) return kNcErrInvalidT;
      r->tool = tool;
    }
    if ((m->letters >> ('Q' - 'A')) & 1) {
      const double q = m->letterValue['Q' - 'A'];
      if (q == 1234.0) {
        r->flags |= toolchange_detail::kMarker;
      } else if (q == 4321.0) {
        r->flags |= toolchange_detail::kMarker | toolchange_detail::kMarkerRemove;
      } else {
        return 0;
      }
      m->letters &= ~(1u << ('Q' - 'A'));
    }
    return 0;
  }
  if (step == 2) {
    auto* gen = static_cast<NcBlock*>(ctx->pendingToolChange);
    if (gen == nullptr) return 0;
    toolchange_detail::Record* r = toolchange_detail::RecordOf(gen);
    r->outputs = ctx->outputs;
    r->spindle = ctx->spindleState;
    std::memcpy(r->lengthAfter, ctx->toolLength, sizeof(r->lengthAfter));
    // The sequence starts where the spindle is; the start position is where it would be with the
    // new tool's tip at the old one's.
    std::memcpy(r->current, ctx->startPos, sizeof(r->current));
    std::memcpy(r->start, ctx->startPos, sizeof(r->start));
    r->start[2] -= r->lengthAfter[2] - r->lengthBefore[2];
    NcAxisPos t{};
    for (int i = 0; i < 4; ++i) t.coords[i] = m->axis[i];
    t.mask = r->axisMask;
    t.mode = (m->incrementalMask != 0 || nc_modal_g(m, 3) == 0) ? kNcPosRelative : kNcPosAbsolute;
    nc_modal_merge_axes(ctx, &t, r->start);
    if ((r->axisMask & 4) == 0) t.coords[2] = 0.0;
    t.mask = static_cast<uint8_t>((t.mask & 0xF0) | (r->axisMask & 0xF) | 4);
    r->target = t;
    for (int i = 0; i < 4; ++i) {
      if (((ctx->allAxes | 4) >> i) & 1) ctx->programPos[i] = t.coords[i];
    }
    // The next line starts at the height the change leaves the spindle at.
    ctx->programPos[2] = toolchange_detail::PromptZ(ctx, r);
    ctx->pendingToolChange = nullptr;
    nc_block_list_push_back(produced, gen);
    return 0;
  }
  if (step == 3) {
    return 2049;
  }
  return 0;
}

int nc_toolchange_generator(NcInterpreter* interp, NcBlock* gen) {
  toolchange_detail::Record* r = toolchange_detail::RecordOf(gen);
  if (interp == nullptr) {
    std::free(r);
    gen->object.object = nullptr;
    return 1;
  }
  NcInterpHost* host = nc_interp_host(interp);
  NcContext* ctx = host->context;
  while (gen->object.step >= 0) {
    bool ends = false;
    NcBlock* b = toolchange_detail::Step(host, ctx, r, gen->object.step, &ends);
    gen->object.step = ends ? -1 : gen->object.step + 1;
    if (b != nullptr) {
      nc_requeue_block(host, b);
      break;
    }
  }
  return 1;
}

int nc_cb_soft_limits(CtlCore* core, NcBlock* block, int phase) {
  if (core == nullptr) return 0;
  if (phase == 1) {
    core->softLimitOverride.store(block->callback.arg == 0 ? 1 : 0);
    ctl_set_status_flag(core, kStWaitAnswer, false);
    return 1;
  }
  if (phase == 6) {
    ctl_set_status_flag(core, kStWaitAnswer, true);
    return 1;
  }
  // Nothing to do in the other phases: a controller that sends the node takes it as sent.
  return 1;
}

}  // namespace veld
