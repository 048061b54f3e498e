#pragma once
// The simulation control's own records, shared by its sources.

#include <cstdint>
#include <mutex>

#include "VELDMARK/core/CtlCore.h"

namespace veld::sim_detail {

// The simulated move of one axis.
struct AxisMotion {
  uint32_t lastUpdate = 0;
  uint32_t endTick = 0;
  int32_t msPerUnit = 0;  // negative for motion towards negative
  double target = 0;
};

// The move a motion node carries (driver data of the node).
struct NodeMotion {
  int32_t msPerUnit[4] = {};
  int32_t duration[4] = {};
  double target[4] = {};
  uint8_t mask = 0;
};

// The simulation's record of the core (its controller data).
struct SimState {
  std::mutex motionLock;  // the axes' motion records and moving flags
  AxisMotion axes[4];
  CtlMotionNode* directNode = nullptr;
};

SimState* State(CtlCore* core);
int UsedAxes(const CtlCore* core);

// Block-type handlers of the simulation.
int MotionHandler(void* owner, void* item, int phase);
int OutputHandler(void* owner, void* item, int phase);
int SpindleHandler(void* owner, void* item, int phase);

// Driver entries implemented with the motion.
int StatusPoll(CtlCore* core);
void StopAllMotion(CtlCore* core);
int AnyAxisMoving(CtlCore* core);
// The run's poll of a move's end: advances the axes as a status poll does; 1 once none moves.
int PollMoveEnd(CtlCore* core);
int StartNodeMotion(CtlCore* core, CtlMotionNode* node);
// One rapid (feed null) or feed move from the current positions to target, at once.
int DirectMove(CtlCore* core, const double target[4], const double* feed);
int Jog(CtlCore* core, int axisMask, int directionMask);

}  // namespace veld::sim_detail
