// Moves at interpretation time: rapids split around Z, axes that do not move pruned, the feed of
// fourth-axis moves adjusted, and moves that leave the soft-limit box stopped before they run.
#include <cmath>
#include <cstring>

#include "HandlerSupport.h"
#include "VELDMARK/core/Plane.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcProduce.h"

namespace veld {

namespace handler_detail {

namespace {

constexpr int kZ = 2;
constexpr uint8_t kZBit = 1 << kZ;
constexpr double kPruneTolerance = 1e-6;
constexpr int kSoftLimitStopCode = 25;
constexpr const char* kSoftLimitText =
    "Motion Exceeds Soft Limits!\nCorrect program, or change or disable Soft Limits.";
constexpr uint32_t kCapNoSoftLimitCheck = 0x80;
constexpr uint32_t kModalFourthFeed = 0x2;
constexpr int kFeedModeInverseTime = 1;

bool IsArc(const NcBlock* b) { return b->type == kNcArcCw || b->type == kNcArcCcw; }

// The absolute target of axis a (relative records hold the distance from the start).
double TargetOf(const NcAxisPos& target, const double* start, int a) {
  return (target.mode & 0xF) == kNcPosRelative ? start[a] + target.coords[a] : target.coords[a];
}

int AxisCount(const InterpretCall& call) {
  int count = call.context != nullptr ? nc_ctx_axis_count(call.context) : 0;
  if (count <= 0 && call.core != nullptr) count = call.core->axisCount;
  return count > 4 ? 4 : count;
}

// Step 1: a rapid moving Z with other axes becomes two rapids, Z first when it rises and last
// when it falls. True when the block was split and must wait for its own next phase 6.
bool SplitRapid(const InterpretCall& call, NcBlock* b) {
  if (b->type != kNcRapidMove || call.core == nullptr) return false;
  if (!(ctl_status(call.core) & kStSplitRapids)) return false;
  NcAxisPos& target = b->rapidMove.target;
  double* start = b->rapidMove.start;
  const uint8_t axes = target.mask & 0xF;
  if (!(axes & kZBit) || (axes & ~kZBit) == 0) return false;
  const double toZ = TargetOf(target, start, kZ);
  if (std::fabs(toZ - start[kZ]) <= call.core->feeds.minDist) return false;
  NcAxisPos zOnly{};
  zOnly.mode = kNcPosAbsolute;
  zOnly.mask = kZBit;
  if (toZ > start[kZ]) {
    // Up first: Z alone from the start, then the rest from the new height.
    for (int a = 0; a < 4; ++a) zOnly.coords[a] = start[a];
    zOnly.coords[kZ] = toZ;
    NcBlock* up = nc_block_new_rapid_move(&zOnly, start);
    if (up == nullptr) return false;
    start[kZ] = toZ;
    if ((target.mode & 0xF) == kNcPosRelative) target.coords[kZ] = 0;
    nc_emit_block(call.interp, up, true);
    return true;
  }
  // Down last: the block keeps the start height, Z alone follows from where it ends.
  double from[4];
  for (int a = 0; a < 4; ++a) from[a] = (axes >> a) & 1 ? TargetOf(target, start, a) : start[a];
  from[kZ] = start[kZ];
  for (int a = 0; a < 4; ++a) zOnly.coords[a] = from[a];
  zOnly.coords[kZ] = toZ;
  NcBlock* down = nc_block_new_rapid_move(&zOnly, from);
  if (down == nullptr) return false;
  target.coords[kZ] = (target.mode & 0xF) == kNcPosRelative ? 0 : start[kZ];
  nc_emit_block(call.interp, down, false);
  return false;
}

// Step 2: axes that do not move leave the mask; true when nothing moves any more.
bool PruneAxes(const InterpretCall& call, NcBlock* b) {
  NcAxisPos* target = nc_block_get_target(b);
  const double* start = nc_block_get_start(b);
  if (target == nullptr || start == nullptr) return false;
  const bool relative = (target->mode & 0xF) == kNcPosRelative;
  const int count = AxisCount(call);
  uint8_t mask = target->mask;
  for (int a = 0; a < count; ++a) {
    const uint8_t bit = static_cast<uint8_t>(1 << a);
    if (mask & bit) {
      if (std::fabs(TargetOf(*target, start, a) - start[a]) < kPruneTolerance) {
        mask = static_cast<uint8_t>(mask & ~bit);
      }
    }
    if (!(mask & bit)) target->coords[a] = relative ? 0.0 : start[a];
  }
  target->mask = mask;
  return (mask & 0xF) == 0;
}

// Step 3: the feed of feed moves on four-axis machines. Inverse-time feeds become a rate; with
// the fourth-axis feed option, the feed is raised so that the linear axes keep the programmed
// feed while the rotary axis turns. A move of the rotary axis alone has no linear part to keep
// the feed of, so its programmed feed stays as it is.
void AdjustFeed(const InterpretCall& call, NcBlock* b) {
  if (b->type != kNcFeedMove || call.context == nullptr || call.core == nullptr) return;
  if (AxisCount(call) < 4) return;
  NcFeedMoveData& move = b->feedMove;
  if (call.context->feedMode == kFeedModeInverseTime) {
    move.feed = static_cast<double>(nc_block_length(b)) * move.feed;
    return;
  }
  const NcModalState* modal = call.context->modal;
  if (modal == nullptr || !(modal->bits & kModalFourthFeed) || !(move.target.mask & 0x8)) return;
  double linear = 0;
  for (int a = 0; a < 3; ++a) {
    const double d = TargetOf(move.target, move.start, a) - move.start[a];
    linear += d * d;
  }
  linear = std::sqrt(linear);
  if (linear <= LinearTolerance()) return;
  const double degrees = TargetOf(move.target, move.start, 3) - move.start[3];
  const double rotary = degrees * M_PI / 180.0 * call.context->partRadius * call.core->rotaryFactor;
  const double total = std::sqrt(linear * linear + rotary * rotary);
  move.feed *= total / linear;
}

// Step 4: a move that leaves the soft-limit box becomes a stop in its place.
bool CheckSoftLimits(const InterpretCall& call, NcBlock* b) {
  if (call.core == nullptr || call.context == nullptr) return false;
  if (!(call.context->options & kNcOptHomed)) return false;
  if (!(ctl_status(call.core) & kStSoftLimits)) return false;
  if (call.core->capabilities.load() & kCapNoSoftLimitCheck) return false;
  if (call.core->softLimitOverride.load() != 0) return false;
  if (nc_block_exceeds_soft_limits(call.core, b) == 0) return false;
  ReplaceWithStop(call, b, kSoftLimitStopCode, kSoftLimitText);
  return true;
}

}  // namespace

int MotionHandler(void* owner, void* item, int phase) {
  if (phase != kPhaseInterpret) return 1;
  const InterpretCall call = AtInterpretation(owner);
  auto* b = static_cast<NcBlock*>(item);
  if (b == nullptr || call.interp == nullptr) return 1;
  if (SplitRapid(call, b)) return 1;
  if (!IsArc(b) && PruneAxes(call, b)) {
    DropBlock(call, b);
    return 1;
  }
  AdjustFeed(call, b);
  CheckSoftLimits(call, b);
  return 1;
}

}  // namespace handler_detail

namespace {

// The box of the run: the interpreter's copy taken when the run started, else the core's own.
void SoftLimitBox(const CtlCore* core, double limits[3][2]) {
  const NcInterpreter* interp = core->interpreter;
  for (int a = 0; a < 3; ++a) {
    if (interp != nullptr) {
      limits[a][0] = interp->softLimits[a][0];
      limits[a][1] = interp->softLimits[a][1];
      continue;
    }
    const bool have = core->axes && a < core->axisCount;
    limits[a][0] = have ? core->axes[a].softLimNeg : 0.0;
    limits[a][1] = have ? core->axes[a].softLimPos : 0.0;
  }
}

}  // namespace

int nc_block_exceeds_soft_limits(CtlCore* core, const NcBlock* block) {
  if (core == nullptr || block == nullptr) return 0;
  double limits[3][2];
  SoftLimitBox(core, limits);
  const int axes = core->axisCount < 3 ? core->axisCount : 3;
  const int select = (1 << axes) - 1;
  if (block->type != kNcArcCw && block->type != kNcArcCcw) {
    if (block->type == kNcFeedMove && (block->feedMove.flags & 0x1)) return 0;
    const NcAxisPos* target = nc_block_get_target(block);
    const double* start = nc_block_get_start(block);
    if (target == nullptr || start == nullptr) return 0;
    double end[4];
    for (int a = 0; a < 4; ++a) {
      const bool moves = (target->mask >> a) & 1;
      const bool relative = (target->mode & 0xF) == kNcPosRelative;
      end[a] = !moves ? start[a] : relative ? start[a] + target->coords[a] : target->coords[a];
    }
    return ctl_clip_to_soft_limits(start, end, limits, select);
  }
  const NcArcData& arc = block->arc;
  double end[4];
  double offset[4];
  const bool centreRelative = (arc.centre.mode & 0xF) == kNcPosRelative;
  for (int a = 0; a < 4; ++a) {
    const bool moves = (arc.target.mask >> a) & 1;
    end[a] = moves ? arc.target.coords[a] : arc.start[a];
    offset[a] = centreRelative ? arc.centre.coords[a] : arc.centre.coords[a] - arc.start[a];
  }
  uint8_t flags = nc_plane_mask(arc.plane);
  const int third = 3 - nc_plane_axis1(arc.plane) - nc_plane_axis2(arc.plane);
  if (third >= 0 && third < 3 && ((arc.target.mask >> third) & 1)) {
    flags = static_cast<uint8_t>(flags | (1 << third));
  }
  // The box test takes the plane's axes in index order: the ZX plane runs the other way round.
  bool clockwise = block->type == kNcArcCw;
  if (arc.plane == kNcPlaneZX) clockwise = !clockwise;
  return ctl_arc_within_limits(arc.start, end, offset, 0.0, clockwise, limits, flags & select);
}

}  // namespace veld
