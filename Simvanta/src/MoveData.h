#pragma once
// The move groups: 16 groups, each with its move buffer (a ring of entries built one by one from
// the heap), two side entries, up to three owner axes and up to 16 active axes. A ring, an active
// list or a side entry changes only under the profiler mutex (taken before the axis table's
// lock); single settings words are read and written without it.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "AxisData.h"
#include "TableHeap.h"

namespace vm::simvanta::moves {

inline constexpr int kGroups = 16;
inline constexpr int kGroupAxes = 16;
inline constexpr int kOwners = 3;
inline constexpr int kContourParameters = 7;
inline constexpr int16_t kMinRing = 2;
inline constexpr int16_t kMaxRing = 200;
inline constexpr uint32_t kProfilerPeriodUs = 8000;

inline constexpr uint16_t kErrHeap = 9;
inline constexpr uint16_t kErrMoving = 10;
inline constexpr uint16_t kErrConfiguration = 11;
inline constexpr uint16_t kErrBufferNotEmpty = 142;
inline constexpr uint16_t kErrResource = 188;
inline constexpr uint16_t kErrRate = 205;
inline constexpr uint16_t kErrNotInFrame = 206;
inline constexpr uint16_t kErrNotSameFrame = 207;

inline constexpr uint16_t kErrAxisOutOfRange = 2;
inline constexpr uint16_t kErrRange = 3;
inline constexpr uint16_t kErrInError = 12;
inline constexpr uint16_t kErrNotEnabled = 40;
inline constexpr uint16_t kErrFull = 59;
inline constexpr uint16_t kErrOutputInUse = 95;
inline constexpr uint16_t kErrKnifeRange = 166;
inline constexpr uint16_t kErrRemoteProfiler = 203;
inline constexpr uint16_t kErrStopping = 236;

// Move kinds, one bit each.
inline constexpr uint32_t kKindVector = 2;
inline constexpr uint32_t kKindJog = 4;
inline constexpr uint32_t kKindCircle = 8;
inline constexpr uint32_t kKindHoming = 32;
inline constexpr uint32_t kKindOffset = 64;
inline constexpr uint32_t kKindGearing = 128;
inline constexpr uint32_t kKindHandToAnalog = 256;
inline constexpr uint32_t kKindFollow = 512;
inline constexpr uint32_t kKindCam = 1024;
inline constexpr uint32_t kKindSpline = 2048;
inline constexpr uint32_t kKindDwell = 4096;
inline constexpr uint32_t kKindIncremental = 16384;
inline constexpr uint32_t kKindKnife = 131072;
// The knife's second kind: executed, stopped and cancelled as the knife (kind 131072).
inline constexpr uint32_t kKindKnifeTurn = 16;
inline constexpr uint32_t kKnifeKinds = kKindKnife | kKindKnifeTurn;
inline bool IsKnife(uint32_t kind) { return (kind & kKnifeKinds) != 0; }
inline constexpr uint32_t kKindHelix = 1048576;
inline constexpr uint32_t kKindOutput = 2097152;
inline constexpr uint32_t kKindPosDemand = 4194304;
inline constexpr uint32_t kKindVelRef = 8388608;
inline constexpr uint32_t kKindTorqueRef = 16777216;
// The kinds that measure a path (corners, look-ahead, contouring).
inline constexpr uint32_t kPathKinds = kKindVector | kKindCircle | kKindHelix;

// entryFlags bits.
inline constexpr uint32_t kEntryStarted = 1u << 0;
inline constexpr uint32_t kEntryJerkLimited = 1u << 1;
inline constexpr uint32_t kEntryHeld = 1u << 2;
inline constexpr uint32_t kEntryStopAtZero = 1u << 3;
inline constexpr uint32_t kEntryCancel = 1u << 4;
inline constexpr uint32_t kEntryRetireAtRest = 1u << 5;
inline constexpr uint32_t kEntrySuspended = 1u << 6;
inline constexpr uint32_t kEntryErrorDecel = 1u << 7;
inline constexpr uint32_t kEntrySpeedFrozen = 1u << 8;
inline constexpr uint32_t kEntryAccelFrozen = 1u << 9;
inline constexpr uint32_t kEntryJerkFrozen = 1u << 10;
inline constexpr uint32_t kEntryOverride = 1u << 11;
inline constexpr uint32_t kEntrySecondFactor = 1u << 12;
inline constexpr uint32_t kEntryContoured = 1u << 13;
inline constexpr uint32_t kEntryCornerTest = 1u << 14;
inline constexpr uint32_t kEntryCornerStop = 1u << 15;
inline constexpr uint32_t kEntryCornerSlow = 1u << 16;
inline constexpr uint32_t kEntryCornerFactor = 1u << 17;
inline constexpr uint32_t kEntryLookAheadSlow = 1u << 18;
inline constexpr uint32_t kEntryBlend0 = 1u << 20;
inline constexpr uint32_t kEntryBlend1 = 1u << 21;
inline constexpr uint32_t kEntryBlendValue = 1u << 22;
inline constexpr uint32_t kEntryKnifeMove = 1u << 23;
inline constexpr uint32_t kEntryKnifeFirst = 1u << 24;
inline constexpr uint32_t kEntryKnifePhase = 1u << 25;
inline constexpr uint32_t kEntryKnifeRunning = 1u << 26;
inline constexpr uint32_t kEntryKnifeRest = 1u << 27;

// groupRequests bits.
inline constexpr uint32_t kRequestCancel = 1u << 0;
inline constexpr uint32_t kRequestStop = 1u << 1;
inline constexpr uint32_t kRequestSuspend = 1u << 2;
inline constexpr uint32_t kRequestStopConverted = 1u << 3;
inline constexpr uint32_t kRequestStopErrorDecel = 1u << 5;
inline constexpr uint32_t kRequestHeld = 1u << 6;
inline constexpr uint32_t kRequestErrorStop = 1u << 7;
inline constexpr uint32_t kRequestKnife = 1u << 8;

// ProfileState bits.
inline constexpr uint32_t kStateToEnd = 1u << 0;
inline constexpr uint32_t kStateComputed = 1u << 1;
inline constexpr uint32_t kStateEndApproach = 1u << 2;
inline constexpr uint32_t kStateFinalApproach = 1u << 3;

inline constexpr int kProfileStates = 16;
// Jog and hand-to-analog moves fold their accumulated distance into their base this often.
inline constexpr int kFoldSamples = 100;

struct MoveGroup;
struct MoveBuffer;

// A master source: 0 an axis's pos, 1 an encoder's count, 4 an axis's demandBase, 6 a
// pulse/direction channel's count.
struct MasterSource {
    int16_t kind = 0;
    int16_t channel = -1;
};

// The words a master-driven, homing or knife move keeps besides the common entry words.
struct SlaveWords {
    // The master of gearing, follow, cam and master-profiled offset moves: the value read last and
    // the restart flag (the next sample takes the present value as its last).
    MasterSource master;
    float masterLast = 0;
    int32_t restart = 0;
    // Homing: phase 1 to 12, type (the mode as a signed byte), speeds in counts per sample, the
    // switch flag of this sample, the home input and the encoder whose index flag ends a search.
    int16_t homePhase = 0, homeType = 0, homeMode = 0;
    float searchSpeed = 0, backoffSpeed = 0, indexSpeed = 0;
    int32_t homeSwitch = 0;
    int16_t homeBank = 0;
    int32_t homeMask = 0;
    int16_t indexChannel = -1;
    // Gearing: mode, ratio (counts per master count), master reference, base, the profiled
    // modes' accumulator and whether it waits for a follow move to end.
    int16_t gearMode = 0;
    float ratio = 0, masterRef = 0, gearBase = 0, accumulator = 0;
    bool waiting = false;
    float masterDistance = 0;  // master counts
    // Follow moves and master-profiled offsets: the master direction (+1 or -1), master length L,
    // remaining master travel, start position, velocity and acceleration factors (position =
    // g * (g * k2 + k1) + p0 after a master travel g), slave distance, end ratio.
    float masterDir = 1.0f, length = 0, masterRemaining = 0, p0 = 0, k1 = 0, k2 = 0, slaveDistance = 0, endRatio = 0;
    bool firstSample = true;
    // Offsets: mode, the part still to run, the part already added, the position written last,
    // the full offset and a queued second section (its slave distance).
    int16_t offsetMode = 0;
    float offsetLeft = 0, offsetDone = 0, offsetLastPos = 0, offsetTotal = 0, secondSection = 0;
    bool hasSecond = false;
    // Cams: mode bits, current, start and end points, amplitude, the master travel since the last
    // point, the running slave offset, the base position and the phase state.
    int16_t camMode = 0;
    int32_t camIndex = 0, camStart = 1, camEnd = 1;
    float camAmplitude = 1.0f, camTravel = 0, camOffset = 0, camBase = 0, camFixedLength = 0;
    int16_t camPhaseState = 0;
    int32_t camPhaseLeft = 0;
    float camPhaseStep = 0;
    // The velocity of the last sample (counts per sample) and its sign, from which a stop starts.
    float velocity = 0, velocityDir = 1.0f;
    // The knife: the master group's axis and the knife ratio.
    int16_t knifeMaster = -1;
    float knifeRatio = 1.0f;
};

// The master-slave words of a move group (gearing, follow moves, cams and offsets).
struct MasterWords {
    MasterSource source;
    float masterDistance = 1000.0f;  // master user units
    int16_t followMode = 0;
    int32_t tableLength = 0;
    // The move-data tables 1 to 5 (index 0 to 4), floats in counts: 1 the cam positions (the
    // count first), 2 the cam's master distances, 3 to 5 the spline's positions, velocities and
    // segment times.
    std::array<TableWords, 5> tables;
    float camAmplitude = 1.0f;
    int32_t camEnd = 1, camStart = 1;
    int32_t phasePoint = 0, phaseCount = 0;
    float phaseValue = 0;
    bool phasePending = false;
    int16_t offsetMode = 0;
    float offsetSpeed = 0;  // counts per second
    float offsetDistance = 1000.0f;  // master user units
    // The spline's first and last segment (1 to the table length) and its segment and suspend
    // times (ms).
    int32_t splineStart = 1, splineEnd = 1;
    int32_t splineTime = 1000, splineSuspendTime = 1000;
};

// The move-data tables of a spline (index into MasterWords::tables): the positions (the count
// first, then points 1 to n), the velocities and the segment times in ms (points 1 to n).
inline constexpr size_t kSplinePositionTable = 2, kSplineVelocityTable = 3, kSplineTimeTable = 4;
// Spline mode bits: 0 the table holds positions (else the increment of each segment), 1 with 0:
// the positions are absolute (the spline starts from the axis's demandBase; else they are taken
// from where it starts), 2 cycle from the last segment back to the first, 3 take the end
// velocity of a segment from its own slope instead of from the slopes around its point. Set at
// load: 8 velocities from the slopes, 9 from the velocity table, 10 times from the time table,
// 11 the table holds increments.
inline constexpr int32_t kSplinePositions = 1, kSplineFromDemand = 2, kSplineCyclic = 4, kSplineOwnSlope = 8;
inline constexpr int32_t kSplineSlopes = 1 << 8, kSplineVelocities = 1 << 9, kSplineTimes = 1 << 10, kSplineIncremental = 1 << 11;

// The words of a spline move: its mode, the segments it runs, and the cubic of the present
// segment, position = from + k * (v + k * k * c / 6) + b * k * k / 2 after k samples of its t.
struct SplineWords {
    int32_t mode = 0;  // bits 0 to 7 as written, 8 to 11 set at load
    int32_t index = 0, start = 1, end = 1;
    float segmentSamples = 0, suspendSamples = 0;
    float samplesPerSecond = 0;  // the group's profile rate
    float k = 0, t = 0;
    float from = 0, distance = 0, v = 0, w = 0, b = 0, c = 0;
    // The time rate (1 running, 0 at rest) through which a suspend slows the spline down.
    float rate = 1.0f;
    // Segments begun since the table's range was last given (the host streaming points).
    int32_t lookAhead = 0;
    bool begun = false;
    bool reload = false;
    MasterWords* tables = nullptr;  // of the carrying axis's own group
};

// The per-sample limits of a move (counts per sample, squared, cubed) with their inverses.
struct SampleLimits {
    float speed = 0;
    float accel = 0, accelInv = 0;
    float accelJerk = 0, accelJerkInv = 0;
    float decel = 0, decelInv = 0;
    float errorDecel = 0;
    float decelJerk = 0, decelJerkInv = 0;
};

// The velocity profile of an executing move (one of the pool of 16).
struct ProfileState {
    bool inUse = false;
    uint32_t bits = 0;
    uint8_t phase = 0;
    float counter = 0;   // samples
    float velocity = 0;  // counts per sample
    float accel = 0;     // magnitude
    float jerk = 0;
    float sign = 1.0f;   // direction in force
    float phaseSign = 0;
    float target = 0;
    // The final approach: from velocity v0 to e over `span` counts in `duration` samples;
    // `done` counts given so far; `left` the distance still to the approach's target.
    float approachV0 = 0, approachEnd = 0, approachSpan = 0, approachDuration = 0, approachDone = 0;
    float approachLeft = 0;
    float distance = 0;
    float stopping = 0;
};

struct MoveEntry {
    MoveGroup* group = nullptr;
    MoveBuffer* buffer = nullptr;
    MoveEntry* next = nullptr;
    MoveEntry* previous = nullptr;
    ProfileState* profileState = nullptr;  // while the move executes
    uint32_t entryFlags = 0;
    uint32_t kind = 0;  // one bit; 0 = empty
    int16_t ringIndex = 0;
    int16_t id = 0;
    std::array<axes::AxisRecord*, kGroupAxes> axes{};
    std::array<uint32_t, kGroupAxes> axisKinds{};
    float remaining = 0, lookAhead = 0;
    std::array<float, kGroupAxes> end{};
    float direction = 1.0f;
    float speed = 0;
    SampleLimits limits;
    int16_t carrier = 0;

    // Path words: direction factors, start and end directions, the corner with the move before.
    std::array<float, kGroupAxes> factor{};
    std::array<float, kGroupAxes> startDir{};
    std::array<float, kGroupAxes> endDir{};
    float cornerAngle = 0;
    float cornerFactor = 1.0f;
    // Circles and helices: angle rate (radians per count of path), end angle, radius, the two
    // circle axes' centres, group indexes and radius scales.
    float angleRate = 0, endAngle = 0, radius = 0;
    std::array<float, 2> centre{};
    std::array<int16_t, 2> circleAxes{};
    std::array<float, 2> radiusScale{1.0f, 1.0f};
    // The knife angle at the start of the move and the move's own turn (radians).
    float knifeStart = 0, knifeTurn = 0;
    // Jog and hand-to-analog: the base position, the part accumulated since, samples since.
    float base = 0, accumulated = 0;
    int32_t samples = 0;
    // Torque reference (tenths of a percent): the target and present magnitudes, the full scale
    // and the steps per sample of a rise, a fall and a fall with error deceleration.
    float torqueTarget = 0, torqueNow = 0, torqueFullScale = 1000.0f;
    float torqueRise = 0, torqueFall = 0, torqueErrorFall = 0;
    // Hand-to-analog: set point, input, loop settings per sample, filter and loop state.
    float htaSetPoint = 0, htaDamping = 0, htaDeadband = 0, htaFilter = 0, htaKProp = 0, htaKInt = 0;
    int16_t htaChannel = -1;
    float htaFiltered = 0, htaIntegral = 0, htaLastError = 0;
    // Dwell: its time and start (controller ms; the start is taken at the first sample).
    uint32_t dwellMs = 0, dwellStart = 0;
    bool dwellStarted = false;
    // Output moves: mode (0 bank write, 1 pulse, 2 set or clear), bank, bit, value, mask, time.
    int16_t outMode = 0, outBank = 0, outBit = 0;
    int32_t outValue = 0;
    uint32_t outMask = 0;
    int32_t outTime = 0;
    SlaveWords slave;
    SplineWords spline;

    // Empties the entry (kind and flags 0, axis lists and end words cleared); the buffer's last
    // identifier takes the entry's; a profile state goes back to the pool.
    void clear();
};

struct MoveBuffer {
    int16_t size = 0;
    int16_t free = 0;
    int16_t id = 0;      // stamped on the next loaded move
    int16_t low = 0;     // 0 = no event
    int16_t idLast = 0;  // of the last retired move
    MoveEntry* head = nullptr;
    MoveEntry* write = nullptr;
    MoveGroup* group = nullptr;
    std::vector<std::unique_ptr<MoveEntry>> entries;  // in ring order

    // Recomputes free from the head and write indexes.
    void recount();
};

struct MoveGroup {
    int16_t index = 0;
    // GO asked for by the tick (the axis cycles' triggers and new set points): the next profile
    // step starts the loaded moves first.
    std::atomic<bool> startRequested{false};
    int16_t profilerMode = 0;
    int32_t profileRate = 0;
    float profilePeriodS = 0;
    int32_t profilePeriodUs = 0;
    int16_t dividerReload = 0;
    int16_t dividerCounter = 0;
    std::atomic<uint32_t> groupRequests{0};
    uint32_t groupFlags = 0;
    int16_t profileMode = 0;
    int16_t feedrateMode = 0;
    float feedrateOverride = 1.0f;
    float feedrateSecond = 1.0f;
    int16_t contourMode = 0;
    std::array<float, kContourParameters> contour{};
    int16_t knifeMode = 0;
    int16_t knifeStatus = 0;
    int16_t knifeMaster = -1;
    int16_t knifeAxis = -1;
    int16_t blendControl = 0;
    float blendValue = 0;
    // Hand-to-analog: the analog input (-1 none) and the loop's settings.
    int16_t htaChannel = -1;
    float htaDamping = 0, htaDeadband = 0, htaFilter = 0, htaKInt = 0, htaKProp = 0;
    MasterWords master;
    MoveBuffer buffer;
    MoveEntry superimposed;
    MoveEntry offset;
    std::array<axes::AxisRecord*, kOwners> owners{};
    int16_t ownerCount = 0;
    std::array<axes::AxisRecord*, kGroupAxes> active{};
    int16_t activeCount = 0;

    // The defaults of a group handed to a new owner (ring of 2, side entries cleared).
    uint16_t reset();
};

struct MoveData {
    std::array<MoveGroup, kGroups> groups;
    std::array<ProfileState, kProfileStates> profiles;
};

// The pool of profile states (under the profiler mutex): null when all 16 are in use.
ProfileState* TakeProfileState();
void ReleaseProfileState(ProfileState* s);
int ProfileStatesInUse();

MoveData& Moves();

// Builds a ring of n entries: 9 (and a ring of 0) when an entry cannot be allocated.
uint16_t BuildRing(MoveBuffer& b, int16_t n);
// A move-data table resized to n words of 0 (9 and an empty table when the table heap has no
// room); NewTable makes it in `t` without freeing what `t` held first.
uint16_t ResizeTable(TableWords& t, int32_t n);
uint16_t NewTable(int32_t n, TableWords* t);
// Forgets every saved buffer (start-up).
void ClearSaves();
// The system start: each owned group's profile divider = its period / the base period (the
// controller error 30017 when that leaves a remainder, else 0).
int32_t StartDividers(uint32_t basePeriodUs);
// The group's bit in the configured-group mask.
void SetGroupBit(int index, bool on);
// The group's profile timing from an axis's rate 0 (tick divider: period / 8000 us).
void TakeRate(MoveGroup& g, const axes::AxisChannelMap& map);
// Under the profiler mutex: the move kinds the axis takes part in at the head of its active group
// and in its side entries (0 when it moves in no group).
uint32_t AxisModeWord(const axes::AxisRecord& a);
// Whether any entry of the ring or a side entry holds a move.
bool HoldsMove(const MoveGroup& g);
// Whether a spline has begun more segments than its look-ahead allows (1 with the velocity table
// or the segments' own slopes, else 3) since its range was last given (SplineMove.cpp).
bool SplineStarving(const SplineWords& s);
// The status word of MoveBufferStatus for an axis of the group.
uint32_t BufferStatus(const MoveGroup& g, const axes::AxisRecord& a);

}  // namespace vm::simvanta::moves
