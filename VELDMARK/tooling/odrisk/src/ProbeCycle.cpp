// The two custom codes of the thinning worksheet: the five-point probing line (group 0, code 1)
// and the worksheet-page line (group 0, code 0).
#include "VELDMARK/tooling/odrisk/ProbeCycle.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlDriverTable.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/NcVarMap.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpHost.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcResolve.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/tooling/odrisk/OdriskResults.h"

namespace veld {

namespace probe_cycle_detail {

constexpr int kErrNeedP = 17;          // "'P' CODE Required."
constexpr int kErrNeedR = 20;          // "'R' CODE Required."
constexpr int kErrNoProbeOption = 1046;
constexpr int kErrOutOfMemory = 1024;
constexpr int kCycleKind = 70;
constexpr int kPageTextMax = 63;
constexpr int kZ = 2;

// Takes a letter's value from the line: false when the line does not give it.
bool Consume(NcModalState* m, char letter, double* value) {
  // Bit 0 of letters stands for A, so P is bit 15 and R is bit 17. *value is left alone when the
  // bit is clear.
  if (m == nullptr || ((m->letters >> (letter - 'A')) & 1u) == 0) return false;
  *value = nc_modal_take_letter(m, letter - 'A');
  return true;
}

// Verify, estimates and the verify pass of the interpreter probe nothing.
bool ProbingIsIdle(const NcContext* ctx) {
  const CtlCore* core = ctx->core;
  if ((ctx->options & kNcOptVerify) != 0) return true;
  return core != nullptr && ((ctl_status(core) & kStVerify) != 0 || core->estimating.load() != 0);
}

bool HasProbeOption(CtlCore* core) {
  if (core == nullptr || core->controllerKind != kCtlKindReal) return true;  // the simulation probes
  const CTVX* tvx = tvx_ctl_manager(core);
  return tvx != nullptr && (tvx->m_iOptions & kTvxOptionProbe) != 0;
}

// The record between the parse and the build of a line (reused when a build did not come).
std::unique_ptr<ProbeCycle> g_pending;

NcBlock* Rapid(NcContext* ctx, const double to[4], std::uint8_t mask) { return nc_ctx_machine_rapid(ctx, to, mask); }

int ProbeStep(NcInterpreter* interp, NcBlock* object);

// The kinds and texts of worksheet-page lines: a callback block carries only a number, so each
// distinct line is kept once for the process and its blocks carry its index.
struct PageLine {
  int kind = 0;
  std::string text;
};
std::mutex g_pageLinesLock;
std::map<std::pair<int, std::string>, int> g_pageLineIds;
std::vector<PageLine> g_pageLines;

int PageLineId(int kind, const std::string& text) {
  // The lock covers both containers, because a new line's number is the length of the vector
  // before it is appended. The first line gets 0, the next different one 1, and a repeat of the
  // first gets 0 again. Entries are not removed, so a number held by a queued block stays valid.
  std::lock_guard hold(g_pageLinesLock);
  const auto [it, added] = g_pageLineIds.emplace(std::make_pair(kind, text), static_cast<int>(g_pageLines.size()));
  if (added) g_pageLines.push_back({kind, text});
  return it->second;
}

// Copies the line out under the lock, since a reference into the vector could dangle once another
// line is added.
bool PageLineOf(int id, PageLine* out) {
  std::lock_guard hold(g_pageLinesLock);
  if (id < 0 || id >= static_cast<int>(g_pageLines.size())) return false;
  *out = g_pageLines[static_cast<std::size_t>(id)];
  return true;
}

int PageCallback(CtlCore* core, NcBlock* block, int phase) {
  OdriskResults& results = GetOdriskResults();
  switch (phase) {
    case kPhaseStart: {
      PageLine line;
      // A release left over from an earlier step is cleared first, or the poll would let this step
      // pass at once. It must happen before the post, which may itself give the release when the
      // UI thread cannot be reached.
      results.Samples().TakeRelease();
      if (PageLineOf(block->callback.arg, &line)) {
        results.PostPageStep(line.kind, line.text);
      } else {
        // An unknown number shows nothing, so the step is released here to keep the poll from
        // waiting forever.
        results.Samples().ReleaseStep();
      }
      return 1;
    }
    case kPhasePoll:
      // The program waits here until the operator has dealt with the step.
      return results.Samples().TakeRelease() ? 1 : 0;
    case kPhaseInterpret:
      if (core != nullptr) ctl_set_status_flag(core, kStWaitAnswer, true);
      return 1;
    case kPhaseEnd:
      if (core != nullptr) ctl_set_status_flag(core, kStWaitAnswer, false);
      return 1;
    case kPhasePrepare:
      return kNcCallbackPauseAndDrain;
    default:
      return 1;
  }
}

// The text between the first "(" and the last ")" after it, at most 63 characters.
std::string PageText(const char* line) {
  const std::string text = line != nullptr ? line : "";
  const std::size_t open = text.find('(');
  if (open == std::string::npos) return {};
  // Searching from the end keeps inner parentheses: "(Step(2).htm)" gives "Step(2).htm".
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close <= open) return {};
  return text.substr(open + 1, std::min<std::size_t>(close - open - 1, kPageTextMax));
}

}  // namespace probe_cycle_detail

using namespace probe_cycle_detail;

// With start (10, 5), target (4, 9) and inset 0.5, the extents are 6 and 4 and the signs -1 and
// +1. Point 2 is then 10 - 5.5 = 4.5 and 5 + 3.5 = 8.5. The centre, (7, 7), does not use the
// inset, and a number outside 0-3 gives the centre.
void ProbeCyclePoint(const ProbeCycle& c, int point, double* x, double* y) {
  const double d = c.inset;
  double px = c.extentX / 2, py = c.extentY / 2;
  switch (point) {
    case 0: px = d, py = d; break;
    case 1: px = c.extentX - d, py = d; break;
    case 2: px = c.extentX - d, py = c.extentY - d; break;
    case 3: px = d, py = c.extentY - d; break;
    default: break;
  }
  *x = c.start[0] + c.signX * px;
  *y = c.start[1] + c.signY * py;
}

// The byte counts come from the members because an array parameter is only a pointer. An axis that
// does not move gets extent 0 and sign +1.
void ProbeCycleSetLine(ProbeCycle* c, const double start[4], const double target[4]) {
  std::memcpy(c->start, start, sizeof c->start);
  std::memcpy(c->target, target, sizeof c->target);
  c->extentX = std::fabs(target[0] - start[0]);
  c->signX = target[0] >= start[0] ? 1 : -1;
  c->extentY = std::fabs(target[1] - start[1]);
  c->signY = target[1] >= start[1] ? 1 : -1;
}

int odrisk_probe_code(int stage, NcContext* ctx, NcBlockList* list) {
  if (ctx == nullptr) return kNcCustomDone;
  if (ProbingIsIdle(ctx)) return kNcCustomDone;
  if (!HasProbeOption(ctx->core)) return kErrNoProbeOption;
  if (stage == 0) {
    // The record is out of g_pending while it is filled. If P or R is missing it is freed on
    // return and g_pending stays empty, so stage 2 has nothing to build.
    std::unique_ptr<ProbeCycle> cycle = std::move(g_pending);
    if (cycle == nullptr) {
      cycle.reset(new (std::nothrow) ProbeCycle);
      if (cycle == nullptr) return kErrOutOfMemory;
    }
    *cycle = ProbeCycle{};
    double p = 0, r = 0;
    if (!Consume(ctx->modal, 'P', &p)) return kErrNeedP;
    cycle->variableBase = static_cast<int>(p);
    if (!Consume(ctx->modal, 'R', &r)) return kErrNeedR;
    // The sign of R is dropped and metric input becomes inches: R-12.7 gives 0.5.
    cycle->inset = std::fabs(r) / (ctx->units != 0 ? 25.4 : 1.0);
    g_pending = std::move(cycle);
    return 0;
  }
  if (stage != 2 || g_pending == nullptr) return 0;
  double start[4];
  std::memcpy(start, nc_ctx_program_pos(ctx), sizeof start);
  NcAxisPos t{};
  nc_modal_get_target(ctx->modal, &t);
  nc_modal_merge_axes(ctx, &t, start);
  double target[4];
  for (int i = 0; i < 4; ++i) target[i] = ((t.mask >> i) & 1) ? t.coords[i] : start[i];
  ProbeCycleSetLine(g_pending.get(), start, target);
  NcBlock* b = nc_block_new_object(kCycleKind, 0, g_pending.get(), &ProbeStep);
  if (b == nullptr) return kErrOutOfMemory;
  // The block now owns the record, and ProbeStep deletes it when called without an interpreter.
  // Releasing only after the null check leaves it with g_pending if the block could not be made.
  g_pending.release();
  nc_block_list_push_back(list, b);
  return kNcCustomLineDone;
}

namespace probe_cycle_detail {

// A resumable state machine: a call goes on from the stored step and returns after handing on one
// block, or when the cycle is over. Step numbers without a case are passed over. The order is 1
// once, then 5, 10, 11, 12 and 15 for each point; a step of -1 ends the cycle.
int ProbeStep(NcInterpreter* interp, NcBlock* object) {
  auto* c = static_cast<ProbeCycle*>(object->object.object);
  if (interp == nullptr) {
    delete c;
    object->object.object = nullptr;
    return 1;
  }
  NcInterpHost* host = nc_interp_host(interp);
  NcContext* ctx = host->context;
  CtlCore* core = host->core;
  if (c == nullptr || ctx == nullptr) {
    object->object.step = -1;
    return 1;
  }
  while (object->object.step >= 0) {
    const int step = ++object->object.step;
    NcBlock* made = nullptr;
    switch (step) {
      case 1:
        std::memcpy(c->position, ctx->programPos, sizeof c->position);
        break;
      case 5: {
        double over[4];
        std::memcpy(over, c->position, sizeof over);
        ProbeCyclePoint(*c, c->point, &over[0], &over[1]);
        // Mask 0x3 moves X and Y only, so the crossing to the next point leaves Z alone.
        made = Rapid(ctx, over, 0x3);
        std::memcpy(c->position, over, sizeof over);
        break;
      }
      case 10: {
        NcAxisPos t{};
        std::memcpy(t.coords, c->position, sizeof t.coords);
        t.coords[kZ] = c->target[kZ];
        t.mask = 0x7;
        t.mode = kNcPosMachine;
        made = nc_block_new_arc_point(&t, c->position, nc_ctx_get_feed(ctx), 0);
        nc_ctx_update_program_pos(ctx, &t);
        c->position[kZ] = c->target[kZ];
        break;
      }
      case 11:
        made = nc_block_alloc(kNcSync);
        break;
      // Runs in a later call than the one that queued the sync block. Without a captured position
      // from the driver, the commanded target Z counts as the measurement. The sample set gets Z
      // as read, the macro variable its height above the work offset in program units: Z 1.5 with
      // offset 1.0 gives 0.5, or 12.7 in metric. With P 100, point 2 goes to variable 102.
      case 12: {
        const CtlAxisPosFn captured = core != nullptr && core->driver != nullptr
                                          ? ctl_slot<kSlotCapturedPos>(core->driver)
                                          : nullptr;
        const double z = captured != nullptr ? captured(core, kZ) : c->position[kZ];
        OdriskResults& results = GetOdriskResults();
        results.AddSample(c->point, z);
        const ProbeFrame frame = CurrentProbeFrame(core);
        const double value = (z - frame.workOffsetZ) * (frame.metric ? 25.4 : 1.0);
        char text[64];
        std::snprintf(text, sizeof text, "%g", value);
        if (core != nullptr) nc_var_set_text(&core->macroVars, c->variableBase + c->point, text);
        results.PostShowWindow();
        break;
      }
      // Mask 0x4 raises Z alone back to the start height before the next sideways move. After the
      // fifth point the count reaches 5 and the cycle ends.
      case 15: {
        double up[4];
        std::memcpy(up, c->position, sizeof up);
        up[kZ] = c->start[kZ];
        made = Rapid(ctx, up, 0x4);
        std::memcpy(c->position, up, sizeof up);
        if (++c->point >= kProbePoints) {
          object->object.step = -1;
        } else {
          object->object.step = 4;  // the next call makes step 5
        }
        break;
      }
      default:
        break;
    }
    if (made != nullptr) {
      // A block that cannot be queued ends the cycle early, and the remaining points are not
      // probed.
      if (!nc_requeue_block(host, made)) object->object.step = -1;
      return 1;
    }
  }
  return 1;
}

}  // namespace probe_cycle_detail

int odrisk_page_code(int stage, NcContext* ctx, NcBlockList* list) {
  if (ctx == nullptr || stage != 0) return 0;
  const CtlCore* core = ctx->core;
  if (core != nullptr && ((ctl_status(core) & kStVerify) != 0 || core->estimating.load() != 0)) return kNcCustomDone;
  double h = 0;
  // Without H the kind is 0, which shows the worksheet. Fractions are cut off, so H2.9 counts as
  // 2.
  const int kind = Consume(ctx->modal, 'H', &h) ? static_cast<int>(h) : 0;
  NcBlock* b = nc_block_new_callback(&PageCallback, PageLineId(kind, PageText(ctx->lineText)));
  if (b == nullptr) return kErrOutOfMemory;
  nc_block_list_push_back(list, b);
  return kNcCustomDone;
}

}  // namespace veld
