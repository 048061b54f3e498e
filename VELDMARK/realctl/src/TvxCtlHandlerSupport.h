#pragma once
// What the real controller's block handlers share (internal to the layer).

#include <cstdint>

#include "VELDMARK/controller/CommandQueue.h"
#include "VELDMARK/core/CtlMotionNode.h"

namespace veld {

struct CtlCore;
struct TvxCtlContext;

namespace tvx_handlers {

constexpr double kRadiansPerDegree = 0.0174532925199433;
// Node flags: sent to the controller; the move identifier wrapped; no look-ahead around it.
constexpr std::uint32_t kNodeSent = 0x1;
constexpr std::uint32_t kNodeIdWrapped = 0x4;
constexpr std::uint32_t kNodeAlone = 0x24;
constexpr std::uint32_t kStNoBlend = 0x20;
constexpr int kClassBlend = 3;
constexpr int kClassStop = 4;
constexpr std::uint16_t kLastMoveId = 32000;

// Machine inputs and outputs by number.
constexpr int kOutSpindle = 0;
constexpr int kOutVise = 3;
constexpr int kOutReverse = 8;
constexpr int kOutDoorOpen = 101;
constexpr int kOutDoorLock = 102;
constexpr int kOutAmpEnable = 110;  // the amplifiers, on and off with the drive enable (103)
constexpr int kInDoorOpen = 1;
constexpr int kInDoorLocked = 2;
constexpr int kInAir = 4;
constexpr int kInAtSpeed = 121;
constexpr int kInRotating = 222;

// Segment class in the low four bits of the record's flags.
void SetClass(MoveProfileRecord& rec, int segmentClass);
// A record that ends blending: class 4, and the next move cannot blend with it.
void PrepareStop(TvxCtlContext& context, MoveProfileRecord& rec);
// The plane's two axes: 0 XY, 1 ZX, 2 YZ.
void PlaneAxes(int plane, int& a, int& b);
// The interpreter's default handler of the type for the phase (1 without one).
int DefaultPhase(void* owner, void* item, int phase, int type);
// Takes the next move identifier; past 32000 the counter restarts at 2 and the record that
// crossed gets 1 (the node is marked).
std::int32_t TakeMoveId(TvxCtlContext& context, CtlMotionNode* node);
// Phases 5 (queue the node's record), 2 (completion) and 3 (pause check) of a motion record.
int CommonPhase(CtlCore* core, CtlMotionNode* node, int phase);
// The operator message area.
void ShowText(CtlCore* core, const char* text);
void ClearText(CtlCore* core);

}  // namespace tvx_handlers
}  // namespace veld
