// Moves outside a program on the real controller: jog steps, moves to a point at rapid or at a
// feed, and the spindle orientation. Each builds a block, runs its handler's prepare, send and
// start phases at once and gives the node back.

#include <cmath>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/CommandQueue.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/Plane.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/realctl/TvxCtl.h"

namespace veld {

namespace tvx_immediate {

constexpr double kMoveEpsilon = 1e-9;
constexpr int kClipShortens = 0x10;
constexpr int kOrientAxis = 1;

int UsedAxes(const CtlCore* core) { return core->axes ? std::min<int>(core->axisCount, 4) : 0; }

// The driver's own amplifier switch (slot 4), which looks at the amplifiers themselves.
bool AmpsOn(CtlCore* core) {
  auto ampsOn = ctl_slot<kSlotAmpsOn>(core->driver);
  return ampsOn != nullptr && ampsOn(core) != 0;
}

void RefreshWhenAsked(CtlCore* core) {
  if (core->stopFlags.load() & kStopRequested) ctl_refresh_position_vector(core);
}

// Runs the block's handler on a node at once (prepare, send, start). The record it queues is one
// of the context's own, so that the node can go back to the pool while the manager still holds
// the record.
int RunAtOnce(CtlCore* core, CtlMotionNode* node, NcBlock* block, std::uint32_t axes) {
  TvxCtlContext* context = tvx_ctl_context(core);
  CTVX* tvx = tvx_ctl_manager(core);
  if (context == nullptr || tvx == nullptr) {
    nc_block_free(block);
    return 0;
  }
  node->block = block;
  void* own = node->driverData;
  node->driverData = &context->immediateRecords[context->nextImmediate++ % TvxCtlContext::kImmediateRecords];
  tvx->ClearCompletedCount();
  tvx->m_bAxesToStop = axes;
  int result = 0;
  if (CtlTypeHandler handler = ctl_get_type_handler(core, block->type)) {
    result = handler(core, node, kPhasePrepare) && handler(core, node, kPhaseSend) &&
                     handler(core, node, kPhaseStart)
                 ? 1
                 : 0;
  }
  node->driverData = own;
  return result;
}

// Moves the axes to the targets (machine coordinates), at a feed or at rapid.
int MoveTo(CtlCore* core, const double target[4], const double* feed) {
  auto take = ctl_slot<kSlotTakeDirectNode>(core->driver);
  auto give = ctl_slot<kSlotGiveDirectNode>(core->driver);
  CtlMotionNode* node = take != nullptr ? take(core) : nullptr;
  if (node == nullptr) return 0;
  RefreshWhenAsked(core);
  double start[4] = {};
  double to[4] = {};
  std::uint32_t mask = 0;
  for (int i = 0; i < 4; ++i) start[i] = to[i] = core->currentPos[i];
  for (int i = 0; i < UsedAxes(core); ++i) {
    if (std::fabs(target[i] - core->currentPos[i]) + kMoveEpsilon >= core->feeds.minDist) {
      to[i] = target[i];
      mask |= 1u << i;
    }
  }
  const std::uint32_t status = ctl_status(core);
  if (mask != 0 && (status & kStHomed) && (status & kStSoftLimits)) {
    double limits[3][2] = {};
    for (int a = 0; a < 3 && a < UsedAxes(core); ++a) {
      limits[a][0] = core->axes[a].softLimNeg;
      limits[a][1] = core->axes[a].softLimPos;
    }
    if (ctl_clip_to_soft_limits(start, to, limits, static_cast<int>(mask & 0x7) | kClipShortens) != 0) {
      for (int i = 0; i < 4; ++i) {
        if ((mask & (1u << i)) && std::fabs(to[i] - start[i]) <= core->feeds.minDist) mask &= ~(1u << i);
      }
    }
  }
  int result = 1;
  if (mask != 0) {
    for (int i = 0; i < 4; ++i) {
      if (mask & (1u << i)) core->currentPos[i] = to[i];
    }
    NcAxisPos pos{};
    nc_pos_set(&pos, to, static_cast<std::uint8_t>(mask), static_cast<int>(kNcPosMachine));
    NcBlock* block = feed != nullptr ? nc_block_new_feed_move(&pos, *feed, start, 0) : nc_block_new_rapid_move(&pos, start);
    result = block != nullptr ? RunAtOnce(core, node, block, mask) : 0;
  }
  if (give != nullptr) give(core, node);
  return result != 0 ? 1 : 0;
}

}  // namespace tvx_immediate

int tvx_ctl_rapid_to(CtlCore* core, const double target[4]) { return tvx_immediate::MoveTo(core, target, nullptr); }

int tvx_ctl_feed_to(CtlCore* core, const double target[4], double* feed) {
  const double rate = feed != nullptr ? *feed : core->feeds.linearFeed;
  return tvx_immediate::MoveTo(core, target, &rate);
}

int tvx_ctl_jog(CtlCore* core, int axisMask, int directionMask) {
  using namespace tvx_immediate;
  if (!AmpsOn(core)) return 0;
  RefreshWhenAsked(core);
  double target[4];
  for (int i = 0; i < 4; ++i) target[i] = core->currentPos[i];
  for (int i = 0; i < UsedAxes(core); ++i) {
    if (!(axisMask & (1 << i))) continue;
    // A continuous jog runs to the end of the stroke; the operator's release stops it.
    const double step = core->continuousJog ? core->axes[i].stroke : core->jogStep;
    target[i] += (directionMask & (1 << i)) ? -step : step;
  }
  double feed = core->feeds.linearFeed;
  return tvx_ctl_feed_to(core, target, &feed);
}

int tvx_ctl_spindle_orient(CtlCore* core, double angle, double rate) {
  using namespace tvx_immediate;
  if (ctl_axes_moving(core, 0xF) != 0 || !AmpsOn(core)) return 0;
  RefreshWhenAsked(core);
  auto take = ctl_slot<kSlotTakeDirectNode>(core->driver);
  auto give = ctl_slot<kSlotGiveDirectNode>(core->driver);
  CtlMotionNode* node = take != nullptr ? take(core) : nullptr;
  if (node == nullptr) return 0;
  NcBlock* block = nc_block_new_spindle_orient(angle, rate, core->currentPos);
  const int result = block != nullptr ? RunAtOnce(core, node, block, kOrientAxis) : 0;
  if (give != nullptr) give(core, node);
  return result;
}

}  // namespace veld
