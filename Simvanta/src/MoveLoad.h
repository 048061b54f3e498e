#pragma once
// What the move loaders, the move geometry and the profiler share: the checks an axis passes
// before a move is loaded, joining axes into a group, filling and starting entries, the per-sample
// limits, the path positions and retiring a move. Unless said otherwise, a function here runs
// under the profiler mutex.
#include <array>
#include <mutex>
#include <utility>
#include <vector>

#include "AxisData.h"
#include "MoveData.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::moves {

inline constexpr float kRadiansPerDegree = 0.017453289f;
inline constexpr float kPi = 3.141592f;
inline constexpr float kHalfPi = 1.570796f;
inline constexpr float kTwoPi = 6.283184f;

// The record of a configured axis (null for a missing one); taken under the table's lock, it
// stays while the system runs.
axes::AxisRecord* ConfiguredAxis(int axis);

// fn(AxisRecord&, MoveGroup& own) under the profiler mutex (taken here); 11 without the axis,
// `noGroup` without its own group. The axis table's lock is not held, so fn may read sources.
template <typename Fn>
uint16_t OnOwnGroup(uint32_t axis, Fn fn, uint16_t noGroup = kErrConfiguration) {
    axes::AxisRecord* a = ConfiguredAxis(static_cast<int>(axis));
    if (a == nullptr) return kErrConfiguration;
    std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
    if (a->ownGroup == nullptr) return noGroup;
    return fn(*a, *a->ownGroup);
}

// Without the profiler mutex (they may wait for a handshake): the drive state of the axis allows
// a move (0, 11, 12, 40, 236), and its drive is in profile position mode (0, 1, 11, 203, 194).
uint16_t MoveCheckAxis(axes::AxisRecord& a);
uint16_t MoveCheckProfiler(axes::AxisRecord& a);

// The remote variant for a remotely profiled axis: its remote drive in `mode` (1 position, 3
// velocity, 4 torque); 203 for an axis this controller profiles, 1 without a remote drive.
uint16_t MoveCheckRemote(axes::AxisRecord& a, int8_t mode);

// The velocity and torque variants for local axes: mode 3 or 4 of the local drive (and -2 or -3
// of a remote drive of axis type 16).
uint16_t MoveCheckReference(axes::AxisRecord& a, bool torque);
// The steps per sample of a torque reference from its times (ms) at the group's period.
void TorqueSteps(const MoveGroup& g, MoveEntry& e, const axes::LimitsBlock& l);

// What joins changed, so that a load that fails afterwards can take them back.
struct JoinJournal {
    MoveGroup* group = nullptr;
    int16_t activeCount = -1;  // the group's count before the first join
    std::vector<std::pair<axes::AxisRecord*, MoveGroup*>> previous;  // each axis's active group before
    void undo();
};
// Makes the axis active in *group (taken from the axis when *group is null): 206, 207, 188.
uint16_t GroupJoin(MoveGroup*& group, axes::AxisRecord& a, JoinJournal* journal = nullptr);
// The axis's place among the group's active axes, -1 when it is not active there.
int GroupIndex(const MoveGroup& g, const axes::AxisRecord* a);
void GroupStartLoaded(MoveGroup& g);
void GroupStartIfImmediate(MoveGroup& g);
// The move loaded last (the entry before the write entry).
MoveEntry& LastLoaded(MoveGroup& g);
// Where the axis at group index i starts a new move: its end in the move loaded last when that
// move moves it, else its demandBase.
float StartPosition(MoveGroup& g, int i);
// A new entry of `kind` stamped with the buffer's identifier, the group's profile flags, every
// active axis with its start position as its end, and the carrying axis's limits.
void FillEntry(MoveGroup& g, MoveEntry& e, uint32_t kind, int carrier);
// The per-sample limits of an axis's limits block at the group's profile period.
SampleLimits LimitsOf(const MoveGroup& g, const axes::LimitsBlock& l, bool test = false);
// Makes the write entry the next and starts the loaded moves unless they wait for GO.
void Commit(MoveGroup& g);

// The geometry of the path moves (MoveGeometry.cpp): fill the write entry from per-axis
// distances in counts (vector), or from a centre and an angle (circle, with a linear third axis
// for a helix). A zero length loads nothing and answers 0.
uint16_t LoadVector(MoveGroup& g, const std::array<float, kGroupAxes>& distance, const std::array<bool, kGroupAxes>& takes,
                    bool test = false);
struct CircleSpec {
    int x = 0, y = 0;
    float centreX = 0, centreY = 0;  // counts, absolute
    float degrees = 0;
    int z = -1;  // a helix's linear axis
    float zEnd = 0;
};
uint16_t LoadCircle(MoveGroup& g, const CircleSpec& c);
// The demand positions of a path move at its remaining length.
void PathPositions(MoveEntry& e);

// One sample of a spline (SplineMove.cpp), slowing to rest when `stopping`: answers whether it
// still moves. A spline that ends, or whose tables no longer hold its segment, is retired.
bool RunSpline(MoveGroup& g, MoveEntry& e, bool stopping);

// One sample of a hand-to-analog move (HandToAnalog.cpp).
void RunHandToAnalog(MoveEntry& e);

// The profiler (Profiler.cpp).
void ProfileStep(MoveGroup& g);
// The entry's profile state, taken from the pool when it has none (null when the pool is empty).
ProfileState* EntryProfileState(MoveEntry& e);
// The speed a move aims at this sample: 0 while held or suspended; the overrides it follows.
float TargetSpeed(const MoveGroup& g, const MoveEntry& e);
// One sample of a move along one axis from a base position (jog, homing): it slows to rest
// before it turns, and folds its distance into its base every 100 samples. Answers the distance.
float JogSample(const MoveGroup& g, MoveEntry& e, ProfileState& s);
// Retires the head: its axes take their end positions (unless !takeEnds), the head advances and
// the velocity carries on to a started move that continues it. Answers the new head.
MoveEntry* Retire(MoveGroup& g, bool takeEnds = true);

// The executors of the moves that follow a switch, a master or a path (HomingMove.cpp,
// MasterMoves.cpp, OffsetMove.cpp, KnifeMove.cpp). Each writes its carrying axis's demandBase.
void RunHoming(MoveGroup& g, MoveEntry& e);
void RunGearing(MoveGroup& g, MoveEntry& e);
void RunFollow(MoveGroup& g, MoveEntry* e);
void RunCam(MoveGroup& g, MoveEntry& e);
void RunOffset(MoveGroup& g, MoveEntry& e);
void RunKnife(MoveGroup& g, MoveEntry& e);
// The phase a homing mode starts in (0 for a mode without a plan), and entering that phase.
int16_t HomingPlan(int mode);
void StartHomingPhase(MoveEntry& e);
// A knife move leaving the head early (cancel, stop): its master's knife phase bits are restored.
void RestoreKnifeMaster(MoveGroup& g, MoveEntry& e);
// Moves the positions that an offset has finished adding into the moves of the axis at group
// index k: queued vector, follow and incremental ends, jog and gearing bases, the cam's offset.
void ShiftQueuedMoves(MoveGroup& g, int k, float offset);
// Empties the ring and both side entries (the head's profile state back to the pool).
void ClearAll(MoveGroup& g);
// Converts a limit of every ring entry: which 1 speed, 2 acceleration, 3 deceleration, 4 error
// deceleration, 5 acceleration jerk, 6 deceleration jerk (frozen values stay).
void UpdateLimits(MoveGroup& g, int which, float value, float inverse);

}  // namespace vm::simvanta::moves
