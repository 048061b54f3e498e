#pragma once
// The axes: axisTable (64 axes), the channel maps and control rates that outlive an axis, and the
// axis record with the records its type brings (servo gains, local and remote drive, error
// actions, process data). An axis exists from its first Config write until Config 0. One lock
// guards the table and the maps; handlers never hold it while they wait.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "Simvanta/Errors.h"

namespace vm::simvanta::moves {
struct MoveGroup;
}

namespace vm::simvanta::axes {

inline constexpr int kAxes = 64;
inline constexpr int kBanks = 24;

// The period in microseconds of a control rate in Hz; 0 for a rate the table does not hold.
int32_t PeriodOfRate(int32_t rateHz);

struct AxisChannelMap {
    int16_t posEncoder = -1;
    int16_t velEncoder = -1;
    int16_t dac = -1;
    int16_t pdOutput = -1;
    std::array<int32_t, 2> rate{100, 100};
    std::array<int32_t, 2> period{10000, 10000};
    bool linked = false;  // an axis record uses the map
};

// CiA 402 words shared by the handlers and the tick's drive simulation.
struct DriveStateBlock {
    std::atomic<uint16_t> controlWord{0};
    std::atomic<uint16_t> statusWord{0};
    std::atomic<uint8_t> handshake{0};
    std::atomic<int8_t> modeRequested{0};
    std::atomic<int8_t> modeDisplay{0};
};

struct InputAssignment {
    int16_t bank = 0;
    int16_t bit = -1;
    int32_t mask = 0;
};

// The homing settings and results of an axis (local axes only). Speeds in counts per second,
// accelerations in counts per second squared; the backoff factor is kept as its reciprocal.
struct HomingRecord {
    float homeSpeed = 10000.0f;
    float creepSpeed = 1000.0f;
    float backoffInv = 0.1f;
    float accel = 300000.0f, accelJerk = 3000000.0f;
    float decel = 300000.0f, decelJerk = 3000000.0f;
    InputAssignment input;
    int32_t status = 0;
    int32_t position = 0;
    int32_t homed = 0;
};

struct ServoGains {
    float kProp = 0, kDeriv = 0, kInt = 0, kVel = 0, kVelFF = 0, kAccel = 0;
    int16_t kIntMode = 1;
    float kIntLimit = 2047.0f;
    int32_t spareA = 0;
    float integrator = 0;
    int32_t spareB = 0, spareC = 0;
    float folErrorFatal = 1000.0f;
    float folErrorWarning = 1000.0f;
    float velFatal = 5000.0f;
    float lastDemand = 0, lastFolError = 0, lastVelError = 0, lastOutput = 0;
};

// The target-reached test's settings and state (times in controller milliseconds).
struct IdleBlock {
    int16_t mode = 0;  // bit 0 motion by demandSpeed, 1 no position band, 2 no velocity band, 3 no time
    float pos = 1000.0f;
    float vel = 5000.0f;
    int16_t time = 0;
    int32_t inBandStart = 0;
    int32_t settlingTime = 0;
    int32_t settleStart = 0;
    int16_t phase = 2;
};

// What starts the loaded moves of the axis's group besides GO (the tick evaluates it).
struct TriggerBlock {
    int16_t mode = 1;  // TriggerMode: bit 0 GO, 1 latch, 2 input, 3 encoder index, 4 rising, 5 falling, 8 sentinel
    int16_t source = 0;
    int16_t channel = 0;
    float value = 0;
    float previous = 0;  // the source value seen last
    InputAssignment input;
    int32_t latchMask = 0;
    float time = 0;  // seconds of source speed taken off the threshold
    int16_t crossing = 0;
};

// The profile limits of an axis in counts per second (squared, cubed), with the inverses the
// profile uses, and the limits of the test move.
struct LimitsBlock {
    float speed = 40000.0f;
    float accel = 300000.0f, accelInv = 3.333e-6f;
    float accelJerk = 3.0e6f, accelJerkInv = 3.333e-7f;
    float decel = 300000.0f, decelInv = 3.333e-6f;
    float decelJerk = 3.0e6f, decelJerkInv = 3.333e-7f;
    float errorDecel = 300000.0f;
    float torqueRise = 0, torqueFall = 0, torqueErrorFall = 0;
    float testSpeed = 40000.0f, testAccel = 300000.0f, testDecel = 300000.0f;
    float testAccelJerk = 3.0e6f, testDecelJerk = 3.0e6f;
};

struct LocalDriveRecord {
    int32_t suspendWord = 0;
    int32_t stopMode = 18;
    std::array<InputAssignment, 5> inputs{};  // stop, suspend, error, forward limit, reverse limit
    float softLimitForward = 0, softLimitReverse = 0;
    InputAssignment enableOutput;
    InputAssignment auxOutput;
    std::array<int32_t, 2> comparePos{};
    int32_t gearingMode = 0;
    float gearRatio = 1.0f;
    float gearLatch = 0;
    TriggerBlock trigger;
    LimitsBlock limits;
    IdleBlock idle;
    DriveStateBlock state;
    int16_t driveState = 0;
    int16_t previousControlWord = 0;
    std::array<std::atomic<uint32_t>, kBanks> pendingInputs{};
    std::atomic<uint32_t> latchEvents{0};
};

struct RemoteDriveRecord {
    int32_t startFlag = 0;
    int16_t previousState = 0;  // status AND 0x6F of the previous cycle
    DriveStateBlock state;
};

// One process value of a remote drive: whether it is exchanged with the drive, and its value.
struct ProcessValue {
    int32_t mapped = 0;
    int32_t value = 0;
};

// The process data of a remote drive; the node record's fault and mode words are linked by the
// system start once node records exist (until then both are null).
struct DriveDataRecord {
    const int16_t* nodeFault = nullptr;
    const int16_t* nodeMode = nullptr;
    ProcessValue controlWord, modeRequested, driveWordA{0, 2000}, driveWordB{0, 63536}, torqueSetPoint;
    ProcessValue currentLimit{0, 1000}, posSetPoint;
    std::array<ProcessValue, 4> driveLimits{{{0, 40000}, {0, 300000}, {0, 300000}, {0, 300000}}};
    ProcessValue velSetPoint, accelSetPoint, statusWord, modeDisplay, velError, hall, axisMode, driveWordIn;
    ProcessValue motorFeedbackAngle, sextant, posDemand, position, velDemand, velocity, torqueDemand;
    ProcessValue currentMeas, busVolts, folError, motorOverload, driveOverload, accelDemand;
};

// The measured and demanded values are written by the tick and read by the keywords.
struct AxisRecord {
    int16_t axisNumber = 0;
    int16_t config = 0;
    int16_t feedbackKind = -1;
    int16_t driveKind = -1;
    int16_t controlKind = -1;
    int16_t servoDivider = 0, servoCounter = 0;
    float posScale = 1.0f, posScaleInv = 1.0f;
    float speedScale = 1.0f, speedScaleInv = 1.0f;
    float accelScale = 1.0f, accelScaleInv = 1.0f;
    std::atomic<int32_t> feedbackOffset{0};
    std::atomic<int32_t> posRollover{0};
    std::atomic<float> pos{0};
    std::atomic<int32_t> posCounts{0};
    std::atomic<int32_t> velCounts{0};
    std::atomic<float> vel{0};
    std::atomic<float> demandBase{0};
    std::atomic<float> posDemand{0};
    std::atomic<float> demandSpeed{0};
    std::atomic<float> velDemand{0};
    std::atomic<float> accelDemand{0};
    // The interpolation of the profiler's demand (the tick's own; a position set resets it).
    float demandPrev = 0, posStep = 0, posInterp = 0;
    int32_t posInterpCounts = 0;
    float demandSpeedPrev = 0, velStep = 0, velInterp = 0;
    int32_t velInterpCounts = 0;
    float demandAccel = 0, accelStep = 0, accelInterp = 0;
    int32_t accelInterpCounts = 0;
    float torqueRef = 0, torqueStep = 0, torqueInterp = 0;
    int32_t torqueInterpCounts = 0;
    std::atomic<float> torqueDemand{0};
    float interpRecip = 1.0f;
    int16_t interpDivider = 1, interpCounter = 0;
    std::unique_ptr<ServoGains> servo;
    std::unique_ptr<LocalDriveRecord> localDrive;
    std::unique_ptr<RemoteDriveRecord> remoteDrive;
    std::unique_ptr<AxisErrorRecord> errorModes;
    std::unique_ptr<HomingRecord> inputs;  // the homing record of a local axis
    std::unique_ptr<DriveDataRecord> driveData;
    int posEncoder = -1, velEncoder = -1, dac = -1, pdOutput = -1;  // channels linked
    int16_t axisBus = -1, axisNode = -1, axisNodeChannel = -1;
    int16_t processDataList = 0;
    // The unit texts of the three scale factors: a word count (at most 10) and the packed words.
    struct UnitText {
        int16_t count = 0;
        std::array<uint32_t, 10> words{};
    };
    std::array<UnitText, 3> units{};
    float vectorAngle = 0;
    float vectorAngleMinSpeed = 0.05f;
    // The group the axis is a member of, and the one it moves in (set by a load, cleared when its
    // moves are done); both change under the profiler mutex and the table's lock.
    moves::MoveGroup* ownGroup = nullptr;
    std::atomic<moves::MoveGroup*> activeGroup{nullptr};
};

// The constructor's steps: the 64 channel maps, then the empty axis table.
void InitialiseChannelMaps();
void InitialiseAxisTable();
// Fills the axis hooks the controller-wide services use.
void InstallHooks();
// The period in microseconds of control rate n (0 or 1) of an axis's channel map.
int32_t ControlPeriod(int axis, int n);

}  // namespace vm::simvanta::axes
