// The approach when a run starts at a line other than the first: the machine still stands where
// the run started, while the lines before the start line moved the program position on.

#include <cmath>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlDriverTable.h"
#include "VELDMARK/core/ResStrings.h"
#include "platform/sys/Sync.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcProduce.h"

namespace veld {

namespace nc_start_move_detail {

constexpr double kStartTol = 0.0001;
constexpr int kZ = 2;

bool AppendMove(NcInterpreter* interp, const double* from, const double* to, uint8_t mask,
                double feed) {
  NcAxisPos target{};
  target.mode = kNcPosMachine;
  target.mask = mask;
  for (int i = 0; i < 4; ++i) target.coords[i] = (mask & (1u << i)) != 0 ? to[i] : from[i];
  NcBlock* b = nc_block_new_feed_move(&target, feed, from, 0);
  if (b == nullptr) return false;
  nc_block_list_push_back(interp->produced, b);
  return true;
}

// The message of a start away from the line's position, longer than a block's text: the block
// carries its id.
int RegisterStartMoveText() {
  static const ResString kStrings[] = {
      {8307,
       "The machine is in wrong position to start at this line.\nThe machine will make a linear "
       "move to the correct position if you continue."},
  };
  static const bool registered = (RegisterResStrings(kStrings), true);
  (void)registered;
  return kStrings[0].id;
}

// The machine's position, read afresh from the controller when the core has one.
void ReadMachinePosition(CtlCore* core, double out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = 0.0;
  if (core == nullptr) return;
  if (core->driver != nullptr) ctl_update_status(core);
  if (!core->axes || core->axisCount == 0) {
    for (int i = 0; i < 4; ++i) out[i] = core->currentPos[i];
    return;
  }
  vm::sys::ScopedLock hold(core->pollLock);
  for (int i = 0; i < 4 && i < core->axisCount; ++i) out[i] = core->axes[i].pos;
}

}  // namespace nc_start_move_detail

int nc_interp_start_move(NcInterpreter* interp) {
  using namespace nc_start_move_detail;
  NcContext* ctx = interp->host.context;
  CtlCore* core = interp->host.core;
  const int axes = ctx->axisCount > 0 && ctx->axisCount <= 4 ? ctx->axisCount : 4;
  ctx->startMove = 1;
  interp->flags &= ~kNcInterpMidStart;

  // Where the program expects the machine (its program position, in machine coordinates; the
  // tool axes carry the tool length while the driver layer sees it), and where it stands.
  double target[4] = {0, 0, 0, 0};
  for (int i = 0; i < axes; ++i) {
    target[i] = nc_ctx_program_pos(ctx)[i];
    if ((ctx->toolAxisMask >> i) & 1u) target[i] += ctx->toolLength[i];
    ctx->startMoveTarget[i] = target[i];
  }
  double current[4];
  ReadMachinePosition(core, current);
  nc_ctx_set_program_pos(ctx, current);

  // The driver layer may make the approach itself (a tool changer that must fetch the tool
  // first, for one).
  if (core != nullptr && core->driver != nullptr) {
    if (auto takeOver = ctl_slot<kSlotValueQuery>(core->driver)) {
      int result = 0;
      if (takeOver(core, &result) != 0) {
        ctx->startMove = 0;
        return result;
      }
    }
  }

  NcBlock* marker = nc_block_alloc(kNcStartMarker);
  if (marker == nullptr) return kNcProduceNoMemory;
  nc_block_list_push_back(interp->produced, marker);

  bool away = false;
  for (int i = 0; i < axes; ++i) {
    if ((ctx->toolAxisMask >> i) & 1u) target[i] -= ctx->toolLength[i];
    ctx->startMoveTarget[i] = target[i];
    if (std::fabs(target[i] - current[i]) > kStartTol) away = true;
  }
  if (away) {
    const int textId = RegisterStartMoveText();
    NcBlock* msg = nc_block_new_message(0, 1, FindResString(textId), 2);
    if (msg == nullptr) return kNcProduceNoMemory;
    msg->message.textId = textId;
    nc_block_list_push_back(interp->produced, msg);
    const double feed = ctx->core != nullptr && ctx->core->feeds.linearFeed > 0
                            ? ctx->core->feeds.linearFeed
                            : ctx->feed;
    const uint8_t all = static_cast<uint8_t>((1u << axes) - 1u);
    const uint8_t zOnly = axes > kZ ? static_cast<uint8_t>(1u << kZ) : 0;
    const uint8_t others = static_cast<uint8_t>(all & ~zOnly);
    double mid[4];
    for (int i = 0; i < 4; ++i) mid[i] = current[i];
    bool ok = true;
    if (zOnly != 0 && target[kZ] - current[kZ] > kStartTol) {
      // Up first, then across.
      mid[kZ] = target[kZ];
      ok = AppendMove(interp, current, mid, zOnly, feed) &&
           AppendMove(interp, mid, target, others, feed);
    } else if (zOnly != 0 && current[kZ] - target[kZ] > kStartTol) {
      // Across first, then down.
      for (int i = 0; i < axes; ++i)
        if (i != kZ) mid[i] = target[i];
      ok = AppendMove(interp, current, mid, others, feed) &&
           AppendMove(interp, mid, target, zOnly, feed);
    } else {
      ok = AppendMove(interp, current, target, all, feed);
    }
    if (!ok) return kNcProduceNoMemory;
  }
  nc_ctx_set_program_pos(ctx, target);
  ctx->startMove = 0;
  return 0;
}

}  // namespace veld
