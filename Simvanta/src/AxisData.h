#pragma once
// The axis module's table and maps, shared by configuration, the keywords and the axis cycles.
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "Simvanta/Axes.h"

namespace vm::simvanta::axes {

// The host error codes the axis module answers.
inline constexpr uint16_t kErrMoving = 10;
inline constexpr uint16_t kErrEnabled = 90;
inline constexpr uint16_t kErrRemoteRefused = 195;
inline constexpr uint16_t kErrSystemRunning = 196;
inline constexpr uint16_t kErrNotInFrame = 206;
inline constexpr uint16_t kErrProcessData = 214;
inline constexpr uint16_t kErrRemoteControl = 216;

// Positions are 24-bit counts held in floats: a value or difference is folded once into
// -2^23 .. 2^23 (wrap form).
inline constexpr float kHalfRange = 8388608.0f;
inline constexpr float kFullRange = 16777216.0f;
inline float Wrap(float d) {
    if (d >= kHalfRange) return d - kFullRange;
    if (d < -kHalfRange) return d + kFullRange;
    return d;
}

// What the system start builds for the tick: the axes of each cycle kind and the input banks in
// use. The tick walks them under `cycleLock` only; the start and the stop replace them under it.
struct CycleLists {
    std::vector<AxisRecord*> local;         // type 5
    std::vector<AxisRecord*> servoStepper;  // types 1, 2, 24, 25
    std::vector<AxisRecord*> remote;        // types 16 to 18, 22, 23
    std::vector<int> inputBanks;
};

struct AxisData {
    std::mutex lock;
    std::array<std::unique_ptr<AxisRecord>, kAxes> table;
    std::array<AxisChannelMap, kAxes> maps;
    // Set by the start (under both locks), cleared by the stop: no axis is configured meanwhile,
    // so the records the lists name stay.
    bool processing = false;
    // Whether the start chose the bus cycle (firmware clock 0) for the remote axes; the stop gives
    // it back.
    bool busCycleFromStart = false;
    std::mutex cycleLock;  // taken before `lock` where both are held
    CycleLists lists;
};

AxisData& Axes();
// Under the lock: the record of an axis, null when it does not exist.
AxisRecord* AxisOf(AxisData& d, int axis);
// Configures an axis as `type` (0 destroys it): the released axis is built with the channels of
// its map and the records of its type; a failure leaves it released, of type 0.
uint16_t Configure(int axis, int type);
// Under the lock: whether the axis's driving block reports operation enabled.
bool EnabledLocked(const AxisRecord& a);
// The block that drives the axis (local when driveKind is 0, remote when 1), null for others.
DriveStateBlock* DrivingBlock(AxisRecord& a);

// The drive states of CiA 402 read from a status word.
enum class DriveState { NotReady, SwitchOnDisabled, ReadyToSwitchOn, SwitchedOn, OperationEnabled, QuickStop, FaultReaction, Fault, Other };
DriveState StateOf(uint16_t status);

// The target-reached test on a local drive at controller time `now` (ms); `moving` as the axis's
// motion decides it, `remoteReached` for an axis with a remote drive (its status bit 10).
bool TargetReached(AxisRecord& a, uint32_t now, bool moving, const bool* remoteReached);
// The idle test of an axis (its driving block).
bool Idle(AxisRecord& a, uint32_t now);

// Resets the servo loop: the last demand to posDemand, integrator and last errors and output 0.
void ResetServo(AxisRecord& a);
// Sets the axis's position (Pos and the reset): 0 or the error of a remote drive's write.
uint16_t SetPosition(AxisRecord& a, float value);
// Resets an axis to its defaults, keeping its type.
uint16_t ResetAxis(AxisRecord& a);

// Under the profiler mutex and the lock: the first free move group becomes the axis's own (none
// when every group is owned), and the axis leaves its own and its active group.
void TakeOwnGroup(AxisData& d, AxisRecord& a);
void LeaveGroups(AxisRecord& a);

// The hooks of the tick and the start (AxisCycles.cpp, AxisStart.cpp).
void RunCycles();
// True while no axis's cycle would change anything a tick late would show (AtRest).
bool CyclesStill();
uint16_t StartDividers(uint32_t basePeriodUs);
void StopAll();

}  // namespace vm::simvanta::axes
