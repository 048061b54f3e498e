// Block execution handlers of the real controller: motion records filled ahead of the send and
// queued in the manager, the contouring decision, outputs, spindle speed and line markers.

#include "VELDMARK/realctl/TvxCtlHandlers.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/CommandQueue.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/realctl/TvxCtlPause.h"
#include "TvxCtlHandlerSupport.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcProduce.h"

namespace veld {

namespace tvx_handlers {

// Replaces the low four bits and keeps the other flags: 0x25 with class 4 becomes 0x24.
void SetClass(MoveProfileRecord& rec, int segmentClass) { rec.flags = (rec.flags & ~0xF) | segmentClass; }

// The order of the pair matters, not just its members: turning from a towards b is the
// counter-clockwise sense. ZX therefore gives 2 and 0, and swapping them would reverse the arc
// tangents computed from them. Any plane number other than 1 or 2 counts as XY.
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

std::int32_t TakeMoveId(TvxCtlContext& context, CtlMotionNode* node) {
  // With the counter at 32000 the call returns 32000 and leaves 32001. The next call would return
  // 32001, but the counter has then reached 32002, so that record gets 1, the counter goes to 2
  // and the node is marked. A null node still takes an identifier, without the mark.
  std::int32_t id = context.nextMoveId++;
  if (context.nextMoveId > kLastMoveId + 1) {
    context.nextMoveId = 2;
    id = 1;
    if (node) node->flags |= kNodeIdWrapped;
  }
  return id;
}

void PrepareStop(TvxCtlContext& context, MoveProfileRecord& rec) {
  SetClass(rec, kClassStop);
  context.lastBlendable = 0;
}

int CommonPhase(CtlCore* core, CtlMotionNode* node, int phase) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 0;
  auto* rec = static_cast<MoveProfileRecord*>(node->driverData);
  // Phases not listed, such as 1, answer 1 and do nothing. Phase 5 answers 0 when the node has no
  // record or the queue refuses it.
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

void ShowText(CtlCore* core, const char* text) { ctl_services().shell->ShowStatusMessage(core, text, 0); }
void ClearText(CtlCore* core) { ctl_services().shell->ShowStatusMessage(core, nullptr, 0); }

constexpr int kEncoderRangeError = 26;
constexpr const char* kEncoderRangeText = "Motion Exceeds Encoder Limits!\nRe-Home axes and try again.";

}  // namespace tvx_handlers

using namespace tvx_handlers;

// Chooses between blending and stopping by comparing the direction in which the last move ended
// with the one in which this move starts. The context carries the last direction, axis mask and
// blendable mark between calls, so moves must come through here in program order, once each.
void tvx_ctl_contour_decision(const NcBlock* block, CtlCore* core, MoveProfileRecord* record) {
  TvxCtlContext* context = tvx_ctl_context(core);
  if (context == nullptr || block == nullptr || record == nullptr) return;
  // Such a move stops, and clearing the mark makes the following move a stop as well. The
  // direction and mask kept from earlier go stale, but they are read only while the mark is set.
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
  // A line has the same direction at both ends. For an arc this is a first value: the two plane
  // axes are overwritten below, and the others keep their travel, as in a helix.
  for (int i = 0; i < 4; ++i) startDir[i] = endDir[i] = target.coords[i] - start[i];
  if (arc) {
    int a = 0;
    int b = 1;
    PlaneAxes(block->arc.plane, a, b);
    // The block's centre is an offset from the start point, so adding the start gives its absolute
    // position.
    const double ca = start[a] + block->arc.centre.coords[a];
    const double cb = start[b] + block->arc.centre.coords[b];
    // The tangent is the radius turned a quarter turn in the arc's sense.
    const double sense = block->type == kNcArcCcw ? 1.0 : -1.0;
    // Counter-clockwise in XY from (1, 0) around (0, 0), the radius (1, 0) gives the tangent (0,
    // 1); clockwise gives (0, -1). Only the direction matters, so the vectors are not scaled to
    // unit length.
    startDir[a] = -sense * (start[b] - cb);
    startDir[b] = sense * (start[a] - ca);
    endDir[a] = -sense * (target.coords[b] - cb);
    endDir[b] = sense * (target.coords[a] - ca);
  }
  // One bit for each axis that still moves at the end of this block, by more than the tolerance.
  // For an arc that is the end tangent, so an axis that travels during the arc can be missing
  // here.
  std::uint8_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    if (std::fabs(endDir[i]) > LinearTolerance()) mask = static_cast<std::uint8_t>(mask | (1u << i));
  }
  bool blend = false;
  const unsigned both = context->lastAxisMask | mask;
  // A limit of 14 shuts out 15, all four axes together, so what remains fits the three components
  // below. The two masks must also share an axis: X alone (1) followed by Y alone (2) gives 0 and
  // stops, while X followed by XY (3) goes on to the angle test.
  if (context->lastBlendable && both <= 14 && (context->lastAxisMask & mask) != 0) {
    double previous[3] = {};
    double current[3] = {};
    int n = 0;
    // Packs the axes in use into adjacent components, the same ones for both vectors. With a
    // combined mask of 9, axes 0 and 3 land in components 0 and 1.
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
    // A zero vector has no direction and would divide by zero, so the move stays a stop.
    if (lp > 0 && lc > 0) {
      // Rounding can push the quotient of two parallel vectors slightly past 1, where acos gives
      // NaN. The negated test below would then read as a blend, hence the clamp.
      const double angle = std::acos(std::clamp(dot / std::sqrt(lp * lc), -1.0, 1.0));
      const double threshold = tvx_ctl_constants().contourThreshold;
      // The angle is in radians from 0 to pi. A line along X followed by one at 45 degrees in XY
      // gives about 0.785, which blends if the threshold is at least that much.
      blend = !(angle > threshold && angle < 2 * M_PI - threshold);
    }
  }
  // The end direction is kept, not the start one, since the next move joins on there. The
  // blendable mark is set even when this move is a stop: its class depends on the joint before it,
  // and the next joint is judged afresh.
  for (int i = 0; i < 4; ++i) context->lastDirection[i] = endDir[i];
  context->lastAxisMask = mask;
  context->lastBlendable = 1;
  SetClass(*record, blend ? kClassBlend : kClassStop);
}

namespace tvx_handlers {

// A line whose target lies beyond the range the axis encoder counts (the manager's wrap distance)
// would make the controller's position wrap: the run stops before it.
bool ExceedsEncoderRange(CTVX& tvx, const NcBlock* block) {
  // Arcs are not measured here; only the two straight moves are.
  if (block->type != kNcFeedMove && block->type != kNcRapidMove) return false;
  const NcAxisPos& target = block->type == kNcFeedMove ? block->feedMove.target : block->rapidMove.target;
  const double* start = block->type == kNcFeedMove ? block->feedMove.start : block->rapidMove.start;
  for (int i = 0; i < 4; ++i) {
    // Axes that the block does not program are skipped, and so are axes with a wrap distance of
    // zero or less, which means no limit for this check.
    if (!(target.mask & (1u << i)) || tvx.m_dEncoderWrap[i] <= 0) continue;
    const double to = (target.mode & 0xF) == kNcPosRelative ? start[i] + target.coords[i] : target.coords[i];
    // With a wrap of 20, a relative move of 6 from 15 ends at 21 and is refused. Ending exactly at
    // 20 is accepted, and the negative side has the same limit.
    if (std::fabs(to) > tvx.m_dEncoderWrap[i]) return true;
  }
  return false;
}

}  // namespace tvx_handlers

int tvx_ctl_motion_handler(void* owner, void* item, int phase) {
  // Phase 6 passes an interpreter and a block, while the other phases pass a core and a node. The
  // casts below depend on this split, so phase 6 has to return before them.
  if (phase == 6) {
    auto* block = static_cast<NcBlock*>(item);
    if (block == nullptr) return 1;
    const int result = DefaultPhase(owner, item, phase, block->type);
    auto* interp = static_cast<NcInterpreter*>(owner);
    CtlCore* core = interp != nullptr ? interp->host.core : nullptr;
    CTVX* tvx = tvx_ctl_manager(core);
    // The range check comes after the default handler and is skipped if an error is already set or
    // the block is not in the produced list, which is where a replacement would be made.
    if (tvx == nullptr || ctl_status_code(core) != 0 || !nc_block_list_contains(interp->produced, block)) {
      return result;
    }
    if (ExceedsEncoderRange(*tvx, block)) {
      nc_produced_replace_with_stop(interp, block, kEncoderRangeError, kEncoderRangeText);
    }
    return result;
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
  // Init comes first because the steps below edit this same record. Each prepared move uses up one
  // identifier, so preparing a node twice would take two.
  rec->Init(kind, TakeMoveId(*context, node));
  if (type == kNcRapidMove && (ctl_status(core) & kStRealRapidOption)) rec->flags &= ~kMoveFlagFroOff;
  const std::uint32_t status = ctl_status(core);
  // Outside a run, or in a pause that is not a feedhold, the move stands alone and the blend chain
  // is cut. A feedhold pause does not cut it, so the contour decision is still made.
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
    // Caps the feed so that a short move does not finish faster than the minimum time. With length
    // 3 and minimum 0.5, a rapid is limited to 6 and a feed move to 4, so a programmed feed of 10
    // becomes 4. A zero length is left out because its limit would be zero and would bring the
    // feed to zero.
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
    // The sign comes from the block type alone, as the sweep's own sign was removed above. A sweep
    // of pi/2 becomes 90, or -90 for a clockwise arc.
    if (type == kNcArcCw) angle = -angle;
    rec->line.angle = static_cast<float>(angle);
    int p1 = 0;
    int p2 = 1;
    PlaneAxes(a.plane, p1, p2);
    rec->line.plane1 = static_cast<std::uint8_t>(p1);
    rec->line.plane2 = static_cast<std::uint8_t>(p2);
    // The record takes an absolute centre: a start of 10 with an offset of -4 gives 6.
    rec->line.centre1 = static_cast<float>(a.start[p1] + a.centre.coords[p1]);
    rec->line.centre2 = static_cast<float>(a.start[p2] + a.centre.coords[p2]);
    rec->feed = static_cast<float>(a.feed);
    for (int i = 0; i < 4; ++i) rec->line.end[i] = static_cast<float>(a.target.coords[i]);
    rec->line.axisMask = static_cast<std::uint8_t>(a.target.mask & 0xF);
    // Any programmed axis outside the plane makes the arc a helix. In XY, mask 7 leaves 4 for Z
    // and sets it, while mask 3 leaves nothing.
    rec->line.helix = (rec->line.axisMask & ~((1u << p1) | (1u << p2))) != 0 ? 1 : 0;
  }
  return 1;
}

int tvx_ctl_output_handler(void* owner, void* item, int phase) {
  if (phase == 6) {
    auto* block = static_cast<NcBlock*>(item);
    if (block == nullptr) return 1;
    auto* interp = static_cast<NcInterpreter*>(owner);
    CTVX* tvx = tvx_ctl_manager(interp != nullptr ? interp->host.core : nullptr);
    const bool switched = block->type == kNcOutputOn || block->type == kNcOutputOff;
    // Only plain output blocks are tested, and only for the door and the vise. The return skips
    // the default handler, so the dropped block is not processed further here.
    if (tvx != nullptr && switched &&
        ((block->output == kOutDoorOpen && !(tvx->m_iOptions & kTvxOptionOutput101)) ||
         (block->output == kOutVise && !(tvx->m_iOptions & kTvxOptionVise)))) {
      // The machine has no such device: the block does nothing and leaves the program.
      nc_produced_drop_missing_output(interp, block);
      return 1;
    }
    return DefaultPhase(owner, item, phase, block->type);
  }
  auto* core = static_cast<CtlCore*>(owner);
  auto* node = static_cast<CtlMotionNode*>(item);
  CTVX* tvx = tvx_ctl_manager(core);
  const NcBlock* block = node != nullptr ? node->block : nullptr;
  if (tvx == nullptr || block == nullptr) return 0;
  const bool amps = block->type == kNcAuxOn || block->type == kNcAuxOff;
  // The auxiliary blocks switch the amplifier output and ignore the block's own output number.
  const int output = amps ? kOutAmpEnable : block->output;
  const bool on = block->type == kNcOutputOn || block->type == kNcAuxOn;
  switch (phase) {
    case 4:
      if (!amps && (output == kOutDoorOpen || output == kOutVise)) {
        // From here on the node carries the door or vise handler in place of this one. It is also
        // called at once for the current phase, because phase 4 is where it marks the node and
        // clears the step counter.
        node->handler = output == kOutDoorOpen ? &tvx_ctl_door_handler : &tvx_ctl_vise_handler;
        return node->handler(core, node, phase);
      }
      return 1;
    case 5:
      node->flags |= kNodeSent;
      return tvx->QueueOutput(output, on, 0) ? 1 : 0;
    case 2:
      return tvx_ctl_move_done(core);
    case 3:
      // The state set holds 512 bits, so a number outside 0 to 511 is not recorded, though the
      // pause check still runs.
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
      // The cast drops any fraction, so 1200.9 is queued as 1200. Phase 3 records the speed as the
      // block has it.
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
      // The stop line moves in phase 3, not when the marker is queued in phase 5, so it does not
      // run ahead to markers that are merely waiting.
      core->stopLine = node->block->lineMarker.lineIndex;
      tvx_ctl_pause_check(core, node->block);
      return 1;
    default:
      return 1;
  }
}

namespace tvx_handlers {

// The controller's positions are set only on a machine that moves and for the variant that asks.
bool SetsControllerPositions(const CtlCore* core, const NcBlock* block) {
  // Bit 0 of the variant is the request: 1 and 3 qualify, 2 does not. Both the interpreter phase
  // and the core phases ask this, so a change here affects the two together.
  return core != nullptr && !(ctl_status(core) & kStVerify) && core->estimating.load() == 0 &&
         (block->positionSet.variant & 1) != 0;
}

}  // namespace tvx_handlers

int tvx_ctl_position_set_handler(void* owner, void* item, int phase) {
  if (phase == 6) {
    auto* interp = static_cast<NcInterpreter*>(owner);
    auto* block = static_cast<NcBlock*>(item);
    // The default handler runs first, and the changes below are made on top of its result. Running
    // it afterwards would have it work from values that are already shifted.
    const int result = DefaultPhase(owner, item, phase, kNcPositionSet);
    if (interp == nullptr || block == nullptr || !SetsControllerPositions(interp->host.core, block)) return result;
    NcPositionSetData& set = block->positionSet;
    NcContext* ctx = interp->host.context;
    for (int i = 0; i < 4; ++i) {
      if (!(set.target.mask & (1u << i))) continue;
      const double v = set.start[i];
      set.target.coords[i] = 2 * v;
      set.workOffset[i] -= v;
      if (ctx != nullptr) ctx->programPos[i] -= v;
    }
    // The context is optional. Without one the block is still adjusted, but there is no program
    // position to bring into line.
    if (ctx != nullptr) {
      nc_ctx_update_program_pos(ctx, &set.target);
      nc_ctx_set_start_pos(ctx, set.start);
    }
    return result;
  }
  auto* core = static_cast<CtlCore*>(owner);
  auto* node = static_cast<CtlMotionNode*>(item);
  CTVX* tvx = tvx_ctl_manager(core);
  const NcBlock* block = node != nullptr ? node->block : nullptr;
  if (tvx == nullptr || block == nullptr) return 0;
  if (!SetsControllerPositions(core, block)) return DefaultPhase(owner, item, phase, kNcPositionSet);
  if (phase == 4) {
    node->flags |= kNodeAlone;
    return 1;
  }
  if (phase == 1) {
    // Held over the whole loop, so no other holder of the section sees some axes set and others
    // not yet.
    std::lock_guard hold(tvx->GetTVXCritSection());
    for (int i = 0; i < 4; ++i) {
      if (!(block->positionSet.target.mask & (1u << i))) continue;
      // The mask counts logical axes, while the controller call takes the mapped number. The
      // master axis is compared by its mapped number too.
      const int axis = tvx->m_AxisMap[i];
      // As this axis is set to zero, its start value moves into the offset: a start of 12.5 raises
      // the offset by 12.5.
      if (axis == tvx->m_iMasterAxis) tvx->m_dMasterAxisOffset += block->positionSet.start[i];
      ITVXWrapper* w = tvx->Wrapper();
      const std::int32_t rc = w != nullptr ? w->PutPos(axis, 0.0) : 0;
      // An error is reported and the loop carries on with the next axis; the default handler still
      // runs after it. Without a wrapper the code stays 0 and nothing is reported.
      if (rc != 0) tvx->OnControllerError(rc);
    }
  }
  return DefaultPhase(owner, item, phase, kNcPositionSet);
}

namespace tvx_handlers {
int AcceptEveryPhase(void*, void*, int) { return 1; }
}  // namespace tvx_handlers

int tvx_ctl_program_end_handler(void* owner, void* item, int phase) {
  const int result = DefaultPhase(owner, item, phase, kNcEndOfProgram);
  if (phase != kPhasePrepare && phase != kPhaseStart) return result;
  auto* core = static_cast<CtlCore*>(owner);
  auto* node = static_cast<CtlMotionNode*>(item);
  if (core == nullptr || node == nullptr) return result;
  // The node would end the run as it becomes active, normally: it ends it once it has started,
  // with what the manager says is left.
  constexpr std::uint8_t kEndsNormally = 1;
  if (phase == kPhasePrepare) {
    if (node->status == kCtlNormalStop) {
      node->status = 0;
      // The scratch byte carries the withdrawn stop from the prepare phase to the start phase. A
      // node with any other status is left as the default handler set it.
      node->scratch[0] = kEndsNormally;
    }
    return result;
  }
  if (node->scratch[0] != kEndsNormally) return result;
  CTVX* tvx = tvx_ctl_manager(core);
  // Without a manager there is nothing left to wait for, so the run ends normally.
  if (tvx == nullptr || tvx->EverythingQueuedExecuted()) {
    node->status = kCtlNormalStop;
    return result;
  }
  // A negative line means that none was reached, and the stop line keeps its value. The run then
  // ends as a controller error, because queued work was not executed.
  if (const std::int32_t line = tvx->LineReached(); line >= 0) core->stopLine = line;
  node->status = kCtlControllerError;
  return result;
}

void tvx_ctl_install_handlers(CtlCore* core) {
  // A core without a handler table is left alone.
  if (!core->handlers) return;
  auto& h = *core->handlers;
  for (int type : {kNcFeedMove, kNcRapidMove, kNcArcCw, kNcArcCcw}) h[type] = &tvx_ctl_motion_handler;
  for (int type : {kNcOutputOn, kNcOutputOff, kNcAuxOn, kNcAuxOff}) h[type] = &tvx_ctl_output_handler;
  h[kNcSpindle] = &tvx_ctl_spindle_handler;
  h[kNcEndOfProgram] = &tvx_ctl_program_end_handler;
  h[kNcSpindleSpeed] = &tvx_ctl_spindle_speed_handler;
  h[kNcLineMarker] = &tvx_ctl_line_marker_handler;
  h[kNcSingleNode] = &tvx_ctl_single_node_handler;
  h[kNcPositionSet] = &tvx_ctl_position_set_handler;
  h[kNcSpindleWait] = &tvx_ctl_spindle_wait_handler;
  h[kNcSpindleAxisMove] = &tvx_ctl_axis_move_handler;
  h[58] = &AcceptEveryPhase;
  CTVX* tvx = tvx_ctl_manager(core);
  // These four entries are replaced only for a spindle that uses an axis; otherwise the table
  // keeps what it had. The choice is made once, here, so the manager and its spindle must be in
  // place before this call.
  if (tvx != nullptr && tvx->Spindle() != nullptr && tvx->Spindle()->UsesAxis()) {
    h[kNcSpindleServoStart] = &tvx_ctl_spindle_home_handler;
    h[kNcSpindleOrient] = &tvx_ctl_spindle_orient_handler;
    h[kNcSpindleServoSwitch] = &tvx_ctl_spindle_servo_handler;
    h[kNcSpindleFollow] = &tvx_ctl_spindle_follow_handler;
  }
}

}  // namespace veld
