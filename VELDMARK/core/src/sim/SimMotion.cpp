// Simulated axis motion: the motion handler of feed and rapid moves, the status poll that
// advances the axes on the simulated clock (also made by the run where it waits for a move's end), direct moves and jogging, and the output and spindle
// handlers.
#include <climits>
#include <cmath>

#include "SimInternal.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/SimControl.h"
#include "platform/sys/Clock.h"

namespace veld::sim_detail {

namespace {

constexpr double kMsPerMinute = 60000.0;
constexpr double kFallbackFeed = 0.1;

// The speed a move runs at; a feed of 0 or less (nothing would ever end) runs at the minimum.
double UsableSpeed(const CtlCore* core, double speed) {
  // The test is for above 0, so a NaN speed fails it too and gets the minimum.
  if (speed > 0) return speed;
  return core->feeds.minFeed > 0 ? core->feeds.minFeed : kFallbackFeed;
}

NodeMotion* Record(CtlMotionNode* node) {
  return node != nullptr ? static_cast<NodeMotion*>(node->driverData) : nullptr;
}

// Look-ahead of a feed or rapid move: which axes move, how fast and how long.
int PrepareMove(CtlCore* core, CtlMotionNode* node) {
  NodeMotion* rec = Record(node);
  NcBlock* block = node->block;
  if (rec == nullptr || block == nullptr) return 1;
  *rec = NodeMotion{};
  NcAxisPos* target = nc_block_get_target(block);
  const double* start = nc_block_get_start(block);
  if (target == nullptr || start == nullptr) return 1;
  const bool relative = (target->mode & 0xF) == kNcPosRelative;
  double distance[4] = {};
  uint8_t moving = 0;
  for (int a = 0; a < UsedAxes(core); ++a) {
    if (!((target->mask >> a) & 1)) continue;
    double d = relative ? target->coords[a] : target->coords[a] - start[a];
    // Distances under minDist drop out of the move, and the rest are cut to one stroke: with a
    // stroke of 6, a d of -9 becomes -6.
    if (std::fabs(d) < core->feeds.minDist) continue;
    const double stroke = core->axes[a].stroke;
    if (stroke > 0 && std::fabs(d) > stroke) d = d < 0 ? -stroke : stroke;
    distance[a] = d;
    moving |= static_cast<uint8_t>(1 << a);
  }
  // The low four bits of the block's mask now name the axes that really move; the high four bits
  // are kept.
  target->mask = static_cast<uint8_t>((target->mask & 0xF0) | moving);
  rec->mask = moving;
  if (moving == 0) return 1;
  double feed = 0;
  double path = 0;
  if (block->type != kNcRapidMove) {
    feed = block->feedMove.feed;
    if (feed > core->feeds.maxFeed) feed = core->feeds.maxFeed;
    for (int a = 0; a < 4; ++a) path += distance[a] * distance[a];
    path = std::sqrt(path);
  }
  for (int a = 0; a < 4; ++a) {
    if (!((moving >> a) & 1)) continue;
    const double d = distance[a];
    // A rapid runs each axis at the rapid feed on its own, so axes with less to travel end first.
    // A feed move shares the feed out along the path: feed 10 over d = 3 and 4 has path 5 and
    // speeds 6 and 8, so both axes take the same time.
    const double speed = block->type == kNcRapidMove ? UsableSpeed(core, core->feeds.rapidFeed)
                                                     : UsableSpeed(core, std::fabs(d * feed / path));
    const double m = kMsPerMinute / speed;
    // In the example, speed 6 gives m = 10000 ms per unit and 30000 ms for 3 units. The extra 1 ms
    // puts the end past the exact time, so that the last poll reaches or passes the target and can
    // snap to it.
    double duration = std::trunc(std::fabs(m * d)) + 1;
    if (duration > INT32_MAX - 1) duration = INT32_MAX - 1;
    // At least 1 ms per unit: faster than 60000 units per minute is not simulated finer.
    int32_t perUnit = m >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(std::trunc(m));
    if (perUnit < 1) perUnit = 1;
    // The sign carries the direction: StatusPoll divides elapsed ms by this value and tests the
    // target from the matching side.
    rec->msPerUnit[a] = d < 0 ? -perUnit : perUnit;
    rec->duration[a] = static_cast<int32_t>(duration);
    rec->target[a] = start[a] + d;
  }
  return 1;
}

void CurrentPositions(CtlCore* core, double out[4]) {
  for (int a = 0; a < 4; ++a) out[a] = a < UsedAxes(core) ? core->axes[a].pos : 0.0;
}

}  // namespace

// Loops over the axes use this as their bound: it is 0 until core->axes exists and at most 4, the
// length of the position arrays.
int UsedAxes(const CtlCore* core) {
  if (!core->axes) return 0;
  return core->axisCount < 4 ? core->axisCount : 4;
}

// Starts the axes in the node's record on the simulated clock. The values are copied into the axis
// state, so the node's block may be freed right afterwards, as DirectMove does.
int StartNodeMotion(CtlCore* core, CtlMotionNode* node) {
  NodeMotion* rec = Record(node);
  SimState* state = State(core);
  if (rec == nullptr || state == nullptr) return 1;
  const uint32_t now = GetSimClock().Now();
  std::lock_guard<std::mutex> hold(state->motionLock);
  for (int a = 0; a < UsedAxes(core); ++a) {
    if (!((rec->mask >> a) & 1)) continue;
    AxisMotion& motion = state->axes[a];
    motion.lastUpdate = now;
    motion.endTick = now + static_cast<uint32_t>(rec->duration[a]);
    motion.msPerUnit = rec->msPerUnit[a];
    motion.target = rec->target[a];
    core->axes[a].moving = 1;
  }
  return 1;
}

int AnyAxisMoving(CtlCore* core) {
  SimState* state = State(core);
  if (state == nullptr) return 0;
  std::lock_guard<std::mutex> hold(state->motionLock);
  int mask = 0;
  for (int a = 0; a < UsedAxes(core); ++a) {
    if (core->axes[a].moving) mask |= 1 << a;
  }
  return mask;
}

int PollMoveEnd(CtlCore* core) {
  // The run looks at its move's end as a status poll does: a move ends once its time has passed,
  // not at the position display's next reading.
  if (AnyAxisMoving(core) != 0) {
    // pollLock is taken before StatusPoll takes motionLock; AnyAxisMoving has released motionLock
    // by now, so the two locks nest in one order.
    vm::sys::ScopedLock hold(core->pollLock);
    StatusPoll(core);
  }
  return AnyAxisMoving(core) == 0 ? 1 : 0;
}

// Moves each moving axis on by the time since its last update. With 10000 ms per unit from 0 to
// target 3, a poll at 5000 ms gives 0.5; the last one counts up to tick 30001, gives 3.0001 and is
// set to 3.
int StatusPoll(CtlCore* core) {
  SimState* state = State(core);
  if (state == nullptr) return 1;
  const uint32_t now = GetSimClock().Now();
  std::lock_guard<std::mutex> hold(state->motionLock);
  for (int a = 0; a < UsedAxes(core); ++a) {
    CtlAxis& axis = core->axes[a];
    if (!axis.moving) continue;
    AxisMotion& motion = state->axes[a];
    const bool finishing = !vm::sys::TickIsAfter(motion.endTick, now);
    // A late poll counts time just up to the end tick, so the axis does not run on past its move.
    const uint32_t t = finishing ? motion.endTick : now;
    const double advance =
        static_cast<double>(static_cast<int32_t>(t - motion.lastUpdate)) / motion.msPerUnit;
    if (finishing) axis.moving = 0;
    if (advance == 0) continue;
    axis.pos += advance;
    if (finishing) {
      const bool reached = motion.msPerUnit > 0 ? axis.pos >= motion.target
                                                : axis.pos <= motion.target;
      // Takes out the rounding of the added steps, so that the next move starts from the exact
      // target.
      if (reached) axis.pos = motion.target;
    }
    axis.stalePos = 0;
    axis.positionChanged.store(1);
    motion.lastUpdate = t;
  }
  return 1;
}

// An axis stops where the last poll left it; the time since that poll is not added.
void StopAllMotion(CtlCore* core) {
  SimState* state = State(core);
  if (state == nullptr) return;
  std::lock_guard<std::mutex> hold(state->motionLock);
  for (int a = 0; a < UsedAxes(core); ++a) {
    if (!core->axes[a].moving) continue;
    core->axes[a].moving = 0;
    core->axes[a].positionChanged.store(1);
  }
}

// Prepare works out the record, start puts it on the clock, and poll answers 1 once the axes are
// at rest.
int MotionHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) return ctl_call_type_handler(owner, item, phase);
  auto* core = static_cast<CtlCore*>(owner);
  auto* node = static_cast<CtlMotionNode*>(item);
  switch (phase) {
    case kPhasePrepare:
      return PrepareMove(core, node);
    case kPhaseStart:
      return StartNodeMotion(core, node);
    case kPhasePoll:
      return PollMoveEnd(core);
    default:
      return 1;
  }
}

int OutputHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) return ctl_call_type_handler(owner, item, phase);
  if (phase != kPhaseSend) return 1;
  auto* core = static_cast<CtlCore*>(owner);
  auto* node = static_cast<CtlMotionNode*>(item);
  if (node->block != nullptr) {
    if (auto set = ctl_slot<kSlotSetOutput>(core->driver)) {
      set(core, node->block->output, node->block->type == kNcOutputOn ? 1 : 0);
    }
  }
  // From now on the node is polled through the driver (done when no axis moves).
  node->handler = nullptr;
  return 1;
}

int SpindleHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) return ctl_call_type_handler(owner, item, phase);
  if (phase != kPhaseSend) return 1;
  auto* core = static_cast<CtlCore*>(owner);
  auto* node = static_cast<CtlMotionNode*>(item);
  if (node->block != nullptr) {
    if (auto set = ctl_slot<kSlotSetOutput>(core->driver)) {
      set(core, 0, node->block->spindleState != 0 ? 1 : 0);
    }
  }
  node->handler = nullptr;
  return 1;
}

// Builds a block for a single move and drives it through the same handler phases as a run's node.
// A null feed makes it a rapid move. The answer is 0 if there is no state, axis, node, block or
// handler.
int DirectMove(CtlCore* core, const double target[4], const double* feed) {
  SimState* state = State(core);
  if (state == nullptr || UsedAxes(core) == 0) return 0;
  // Taken once and kept in the state for later moves; SimTakeDirectNode hands out the same node.
  if (state->directNode == nullptr) state->directNode = ctl_node_pool_take();
  CtlMotionNode* node = state->directNode;
  if (node == nullptr) return 0;
  double start[4];
  CurrentPositions(core, start);
  NcAxisPos pos{};
  for (int a = 0; a < 4; ++a) pos.coords[a] = target[a];
  pos.mode = kNcPosAbsolute;
  pos.mask = static_cast<uint8_t>((1 << UsedAxes(core)) - 1);
  NcBlock* block = feed != nullptr ? nc_block_new_feed_move(&pos, *feed, start, 0)
                                   : nc_block_new_rapid_move(&pos, start);
  if (block == nullptr) return 0;
  node->block = block;
  node->flags = kNodeMotion;
  node->status = 0;
  node->handler = ctl_get_type_handler(core, block->type);
  int result = 0;
  if (node->handler != nullptr) {
    node->handler(core, node, kPhasePrepare);
    result = node->handler(core, node, kPhaseStart);
  }
  // The pointer is cleared before the block is freed, so the kept node does not point at freed
  // memory; the motion goes on from the copies in the axis state.
  node->block = nullptr;
  node->handler = nullptr;
  nc_block_free(block);
  return result;
}

int Jog(CtlCore* core, int axisMask, int directionMask) {
  double start[4];
  double target[4];
  CurrentPositions(core, start);
  for (int a = 0; a < 4; ++a) target[a] = start[a];
  for (int a = 0; a < UsedAxes(core); ++a) {
    if (!((axisMask >> a) & 1)) continue;
    // A continuous jog asks for a whole stroke in one move, so it ends there unless stopped or
    // clipped sooner.
    const double step = core->continuousJog ? core->axes[a].stroke : core->jogStep;
    target[a] = (directionMask >> a) & 1 ? start[a] - step : start[a] + step;
  }
  const uint32_t status = ctl_status(core);
  if ((status & kStSoftLimits) && (status & kStHomed)) {
    double limits[3][2] = {};
    int select = 0;
    for (int a = 0; a < 3 && a < UsedAxes(core); ++a) {
      limits[a][0] = core->axes[a].softLimNeg;
      limits[a][1] = core->axes[a].softLimPos;
      select |= 1 << a;
    }
    ctl_clip_to_soft_limits(start, target, limits, 0x10 | select);
  }
  double feed = core->feeds.linearFeed;
  return DirectMove(core, target, &feed);
}

}  // namespace veld::sim_detail
