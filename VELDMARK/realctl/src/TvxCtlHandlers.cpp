// Block execution handlers of the real controller: motion records filled ahead of the send and
// queued in the manager, the contouring decision, outputs, spindle speed and line markers.

#include "VELDMARK/realctl/TvxCtlHandlers.h"

#include <algorithm>
#include <cmath>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/CommandQueue.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/realctl/TvxCtlPause.h"

namespace veld {

namespace tvx_handlers {

constexpr double kRadiansPerDegree = 0.0174532925199433;
constexpr std::uint32_t kNodeSent = 0x1;
constexpr std::uint32_t kNodeIdWrapped = 0x4;
constexpr std::uint32_t kStNoBlend = 0x20;
constexpr int kClassBlend = 3;
constexpr int kClassStop = 4;
constexpr std::uint16_t kLastMoveId = 32000;

void SetClass(MoveProfileRecord& rec, int segmentClass) { rec.flags = (rec.flags & ~0xF) | segmentClass; }

// The plane's two axes: 0 XY, 1 ZX, 2 YZ.
void PlaneAxes(int plane, int& a, int& b) {
  switch (plane) {
    case 1: a = 2; b = 0; break;
    case 2: a = 1; b = 2; break;
    default: a = 0; b = 1; break;
  }
}

int DefaultPhase(void* owner, void* item, int phase, int type) {
  CtlTypeHandler handler = ctl_services().interpreter->DefaultHandler(type);
  return handler != nullptr ? handler(owner, item, phase) : 1;
}

// Takes the next move identifier; past 32000 the counter restarts at 2 and the record that
// crossed gets 1 (the node is marked).
std::int32_t TakeMoveId(TvxCtlContext& context, CtlMotionNode* node) {
  std::int32_t id = context.nextMoveId++;
  if (context.nextMoveId > kLastMoveId + 1) {
    context.nextMoveId = 2;
    id = 1;
    if (node) node->flags |= kNodeIdWrapped;
  }
  return id;
}

int CommonPhase(CtlCore* core, CtlMotionNode* node, int phase) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 0;
  auto* rec = static_cast<MoveProfileRecord*>(node->driverData);
  switch (phase) {
    case 5:
      node->flags |= kNodeSent;
      return rec != nullptr && tvx->QueueProfile(rec) ? 1 : 0;
    case 2:
      return tvx_ctl_move_done(core);
    case 3:
      tvx_ctl_pause_check(core, node->block);
      return 1;
    default:
      return 1;
  }
}

}  // namespace tvx_handlers

using namespace tvx_handlers;

void tvx_ctl_contour_decision(const NcBlock* block, CtlCore* core, MoveProfileRecord* record) {
  TvxCtlContext* context = tvx_ctl_context(core);
  if (context == nullptr || block == nullptr || record == nullptr) return;
  if ((ctl_status(core) & kStNoBlend) || block->type == kNcRapidMove) {
    SetClass(*record, kClassStop);
    context->lastBlendable = 0;
    return;
  }
  const bool arc = block->type == kNcArcCw || block->type == kNcArcCcw;
  const double* start = arc ? block->arc.start : block->feedMove.start;
  const NcAxisPos& target = arc ? block->arc.target : block->feedMove.target;
  double startDir[4];
  double endDir[4];
  for (int i = 0; i < 4; ++i) startDir[i] = endDir[i] = target.coords[i] - start[i];
  if (arc) {
    int a = 0;
    int b = 1;
    PlaneAxes(block->arc.plane, a, b);
    const double ca = start[a] + block->arc.centre.coords[a];
    const double cb = start[b] + block->arc.centre.coords[b];
    // The tangent is the radius turned a quarter turn in the arc's sense.
    const double sense = block->type == kNcArcCcw ? 1.0 : -1.0;
    startDir[a] = -sense * (start[b] - cb);
    startDir[b] = sense * (start[a] - ca);
    endDir[a] = -sense * (target.coords[b] - cb);
    endDir[b] = sense * (target.coords[a] - ca);
  }
  std::uint8_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    if (std::fabs(endDir[i]) > LinearTolerance()) mask = static_cast<std::uint8_t>(mask | (1u << i));
  }
  bool blend = false;
  const unsigned both = context->lastAxisMask | mask;
  if (context->lastBlendable && both <= 14 && (context->lastAxisMask & mask) != 0) {
    double previous[3] = {};
    double current[3] = {};
    int n = 0;
    for (int i = 0; i < 4 && n < 3; ++i) {
      if (!(both & (1u << i))) continue;
      previous[n] = context->lastDirection[i];
      current[n] = startDir[i];
      ++n;
    }
    double dot = 0;
    double lp = 0;
    double lc = 0;
    for (int i = 0; i < 3; ++i) {
      dot += previous[i] * current[i];
      lp += previous[i] * previous[i];
      lc += current[i] * current[i];
    }
    if (lp > 0 && lc > 0) {
      const double angle = std::acos(std::clamp(dot / std::sqrt(lp * lc), -1.0, 1.0));
      const double threshold = tvx_ctl_constants().contourThreshold;
      blend = !(angle > threshold && angle < 2 * M_PI - threshold);
    }
  }
  for (int i = 0; i < 4; ++i) context->lastDirection[i] = endDir[i];
  context->lastAxisMask = mask;
  context->lastBlendable = 1;
  SetClass(*record, blend ? kClassBlend : kClassStop);
}

int tvx_ctl_motion_handler(void* owner, void* item, int phase) {
  if (phase == 6) {
    auto* block = static_cast<NcBlock*>(item);
    return DefaultPhase(owner, item, phase, block != nullptr ? block->type : kNcFeedMove);
  }
  auto* core = static_cast<CtlCore*>(owner);
  auto* node = static_cast<CtlMotionNode*>(item);
  if (phase != 4) return CommonPhase(core, node, phase);
  TvxCtlContext* context = tvx_ctl_context(core);
  auto* rec = static_cast<MoveProfileRecord*>(node->driverData);
  const NcBlock* block = node->block;
  if (context == nullptr || rec == nullptr || block == nullptr) return 0;
  const int type = block->type;
  const std::uint8_t kind = type == kNcFeedMove ? kMoveFeedLine : type == kNcRapidMove ? kMoveRapidLine : kMoveArc;
  rec->Init(kind, TakeMoveId(*context, node));
  if (type == kNcRapidMove && (ctl_status(core) & kStRealRapidOption)) rec->flags &= ~kMoveFlagFroOff;
  const std::uint32_t status = ctl_status(core);
  if (!(status & kStRunning) || ((status & kStPaused) && !(status & kStFeedholdPaused))) {
    SetClass(*rec, kClassStop);
    context->lastBlendable = 0;
  } else {
    tvx_ctl_contour_decision(block, core, rec);
  }
  if (type == kNcFeedMove || type == kNcRapidMove) {
    const NcAxisPos& target = type == kNcFeedMove ? block->feedMove.target : block->rapidMove.target;
    const double* start = type == kNcFeedMove ? block->feedMove.start : block->rapidMove.start;
    double length = 0;
    for (int i = 0; i < 4; ++i) {
      rec->line.end[i] = static_cast<float>(target.coords[i]);
      length += (target.coords[i] - start[i]) * (target.coords[i] - start[i]);
    }
    length = std::sqrt(length);
    double feed = type == kNcFeedMove ? block->feedMove.feed : core->feeds.rapidFeed;
    const double minimum = tvx_ctl_constants().minExecTime;
    if (length > 0 && minimum > 0) {
      double limit = length / minimum;
      if (type == kNcFeedMove) limit *= 2.0 / 3.0;
      if (feed > limit) feed = limit;
    }
    rec->feed = static_cast<float>(feed);
    rec->line.axisMask = static_cast<std::uint8_t>(target.mask & 0xF);
  } else {
    const NcArcData& a = block->arc;
    // Degrees, negative for a clockwise arc.
    double angle = std::fabs(a.sweep) / kRadiansPerDegree;
    if (type == kNcArcCw) angle = -angle;
    rec->line.angle = static_cast<float>(angle);
    int p1 = 0;
    int p2 = 1;
    PlaneAxes(a.plane, p1, p2);
    rec->line.plane1 = static_cast<std::uint8_t>(p1);
    rec->line.plane2 = static_cast<std::uint8_t>(p2);
    rec->line.centre1 = static_cast<float>(a.start[p1] + a.centre.coords[p1]);
    rec->line.centre2 = static_cast<float>(a.start[p2] + a.centre.coords[p2]);
    rec->feed = static_cast<float>(a.feed);
    for (int i = 0; i < 4; ++i) rec->line.end[i] = static_cast<float>(a.target.coords[i]);
    rec->line.axisMask = static_cast<std::uint8_t>(a.target.mask & 0xF);
    rec->line.helix = (rec->line.axisMask & ~((1u << p1) | (1u << p2))) != 0 ? 1 : 0;
  }
  return 1;
}

int tvx_ctl_output_handler(void* owner, void* item, int phase) {
  if (phase == 6) {
    auto* block = static_cast<NcBlock*>(item);
    return DefaultPhase(owner, item, phase, block != nullptr ? block->type : kNcOutputOn);
  }
  auto* core = static_cast<CtlCore*>(owner);
  auto* node = static_cast<CtlMotionNode*>(item);
  CTVX* tvx = tvx_ctl_manager(core);
  const NcBlock* block = node != nullptr ? node->block : nullptr;
  if (tvx == nullptr || block == nullptr) return 0;
  const bool amps = block->type == 18 || block->type == 19;
  const int output = amps ? 110 : block->output;
  const bool on = block->type == kNcOutputOn || block->type == 18;
  switch (phase) {
    case 5:
      node->flags |= kNodeSent;
      return tvx->QueueOutput(output, on, 0) ? 1 : 0;
    case 2:
      return tvx_ctl_move_done(core);
    case 3:
      if (output >= 0 && output < 512) Bits512_Set(&core->outputStates, output, on);
      tvx_ctl_pause_check(core, block);
      return 1;
    default:
      return 1;
  }
}

int tvx_ctl_spindle_speed_handler(void* owner, void* item, int phase) {
  if (phase == 6) return DefaultPhase(owner, item, phase, kNcSpindleSpeed);
  auto* core = static_cast<CtlCore*>(owner);
  auto* node = static_cast<CtlMotionNode*>(item);
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr || node == nullptr || node->block == nullptr) return 0;
  switch (phase) {
    case 5:
      node->flags |= kNodeSent;
      return tvx->QueueSpindleSpeed(static_cast<int>(node->block->spindleSpeed)) ? 1 : 0;
    case 2:
      return tvx_ctl_move_done(core);
    case 3:
      core->spindleSpeed = node->block->spindleSpeed;
      tvx_ctl_pause_check(core, node->block);
      return 1;
    default:
      return 1;
  }
}

int tvx_ctl_line_marker_handler(void* owner, void* item, int phase) {
  if (phase == 6) return DefaultPhase(owner, item, phase, kNcLineMarker);
  auto* core = static_cast<CtlCore*>(owner);
  auto* node = static_cast<CtlMotionNode*>(item);
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr || node == nullptr || node->block == nullptr) return 0;
  switch (phase) {
    case 5:
      node->flags |= kNodeSent;
      return tvx->QueueWaitMarker(node->block->lineMarker.lineIndex) ? 1 : 0;
    case 2:
      return tvx_ctl_move_done(core);
    case 3:
      core->stopLine = node->block->lineMarker.lineIndex;
      tvx_ctl_pause_check(core, node->block);
      return 1;
    default:
      return 1;
  }
}

void tvx_ctl_install_handlers(CtlCore* core) {
  if (!core->handlers) return;
  auto& h = *core->handlers;
  for (int type : {kNcFeedMove, kNcRapidMove, kNcArcCw, kNcArcCcw}) h[type] = &tvx_ctl_motion_handler;
  for (int type : {static_cast<int>(kNcOutputOn), static_cast<int>(kNcOutputOff), 18, 19}) h[type] = &tvx_ctl_output_handler;
  h[kNcSpindleSpeed] = &tvx_ctl_spindle_speed_handler;
  h[kNcLineMarker] = &tvx_ctl_line_marker_handler;
}

}  // namespace veld
