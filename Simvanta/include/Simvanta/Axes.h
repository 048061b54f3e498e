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
    DriveStateBlock state;
    int16_t driveState = 0;
    int16_t previousControlWord = 0;
    std::array<std::atomic<uint32_t>, kBanks> pendingInputs{};
    std::atomic<uint32_t> latchEvents{0};
};

struct RemoteDriveRecord {
    int32_t startFlag = 0;
    int16_t spare = 0;
    DriveStateBlock state;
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
    std::unique_ptr<ServoGains> servo;
    std::unique_ptr<LocalDriveRecord> localDrive;
    std::unique_ptr<RemoteDriveRecord> remoteDrive;
    std::unique_ptr<AxisErrorRecord> errorModes;
    bool inputsRecord = false;  // the homing record comes with the homing keywords
    bool driveData = false;     // process data comes with the process-data objects
    int posEncoder = -1, velEncoder = -1, dac = -1, pdOutput = -1;  // channels linked
    int16_t axisBus = -1, axisNode = -1, axisNodeChannel = -1;
};

// The constructor's steps: the 64 channel maps, then the empty axis table.
void InitialiseChannelMaps();
void InitialiseAxisTable();
// Fills the axis hooks the controller-wide services use.
void InstallHooks();
// The period in microseconds of control rate n (0 or 1) of an axis's channel map.
int32_t ControlPeriod(int axis, int n);

}  // namespace vm::simvanta::axes
