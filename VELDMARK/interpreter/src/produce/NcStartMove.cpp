// The approach when a run starts at a line other than the first: the machine still stands where
// the run started, while the lines before the start line moved the program position on.

#include <cmath>

#include "VELDMARK/core/CtlCore.h"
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
  target.mode = kNcPosAbsolute;
  target.mask = mask;
  for (int i = 0; i < 4; ++i) target.coords[i] = (mask & (1u << i)) != 0 ? to[i] : from[i];
  NcBlock* b = nc_block_new_feed_move(&target, feed, from, 0);
  if (b == nullptr) return false;
  nc_block_list_push_back(interp->produced, b);
  return true;
}

}  // namespace nc_start_move_detail

int nc_interp_start_move(NcInterpreter* interp) {
  using namespace nc_start_move_detail;
  NcContext* ctx = interp->host.context;
  const int axes = ctx->axisCount > 0 && ctx->axisCount <= 4 ? ctx->axisCount : 4;
  ctx->startMove = 1;
  interp->flags &= ~kNcInterpMidStart;
  NcBlock* marker = nc_block_alloc(kNcStartMarker);
  if (marker == nullptr) return kNcProduceNoMemory;
  nc_block_list_push_back(interp->produced, marker);

  // Where the program expects the machine, and where it stands (the core's position: nothing
  // before the start line has moved it).
  double target[4] = {0, 0, 0, 0};
  double current[4] = {0, 0, 0, 0};
  bool away = false;
  for (int i = 0; i < axes; ++i) {
    target[i] = nc_ctx_program_pos(ctx)[i];
    current[i] = interp->host.core != nullptr ? interp->host.core->currentPos[i] : 0.0;
    ctx->startMoveTarget[i] = target[i];
    if (std::fabs(target[i] - current[i]) > kStartTol) away = true;
  }
  if (away) {
    NcBlock* msg = nc_block_new_message(
        0, 1,
        "The machine is in wrong position to start at this line.\nThe machine will make a "
        "linear move to the correct position if you continue.",
        2);
    if (msg == nullptr) return kNcProduceNoMemory;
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
  ctx->startMove = 0;
  return 0;
}

}  // namespace veld
