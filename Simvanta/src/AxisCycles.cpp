// The axis side of the running tick: each axis's cycle at its divider (local, servo, stepper and
// remote), the interpolation of the profiler's demand, the servo sample with its following-error
// and velocity-error checks, and the drive supervision of the local drive. The cycles walk the
// lists the start built, under the cycle lock only; they raise axis errors through the error
// service, which takes its own lock.
#include <cmath>
#include <mutex>

#include "AxisData.h"
#include "DriveSupervision.h"
#include "FieldBus.h"
#include "MoveTriggers.h"
#include "Simvanta/AnalogIo.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Encoders.h"
#include "Simvanta/Errors.h"
#include "Simvanta/Events.h"
#include "Simvanta/Simvanta.h"
#include "Simvanta/SystemState.h"

namespace vm::simvanta::axes {

namespace {

constexpr float kTorquePerOutput = 0.4885198f;
constexpr float kOutputPerTorque = 2.047f;

int32_t SignExtend24(int32_t v) {
    v &= 0xFFFFFF;
    return (v & 0x800000) != 0 ? v - 0x1000000 : v;
}

int32_t Trunc(float f) { return static_cast<int32_t>(f); }

struct Rates {
    float rate0;
    float rate1;
};

Rates RatesOf(const AxisRecord& a) {
    const AxisChannelMap& m = Axes().maps[static_cast<size_t>(a.axisNumber)];
    return {static_cast<float>(m.rate[0]), static_cast<float>(m.rate[1])};
}

bool Reload(AxisRecord& a) {
    if (--a.interpCounter > 0) return false;
    a.interpCounter = a.interpDivider;
    return true;
}

void AdvanceSpeedAndAccel(AxisRecord& a) {
    a.velInterp += a.velStep;
    a.velInterpCounts = Trunc(a.velInterp);
    a.accelInterp += a.accelStep;
    a.accelInterpCounts = Trunc(a.accelInterp);
}

void InterpolatePosition(AxisRecord& a, float rate0) {
    if (Reload(a)) {
        const float base = a.demandBase.load();
        const float speed = Wrap(base - a.demandPrev) * rate0;
        a.demandSpeed.store(speed);
        a.demandAccel = (speed - a.demandSpeedPrev) * rate0;
        a.demandPrev = base;
        a.demandSpeedPrev = speed;
        float target = base;
        if (a.localDrive && a.localDrive->gearingMode == 1) {
            LocalDriveRecord& l = *a.localDrive;
            target = Wrap(base + Wrap(base - l.gearLatch) * l.gearRatio);
            l.gearLatch = base;
        }
        a.posStep = Wrap(target - a.posInterp) * a.interpRecip;
        a.velStep = (speed - a.velInterp) * a.interpRecip;
        a.accelStep = (a.demandAccel - a.accelInterp) * a.interpRecip;
    }
    a.posInterp = Wrap(a.posInterp + a.posStep);
    a.posInterpCounts = Trunc(a.posInterp);
    AdvanceSpeedAndAccel(a);
}

void InterpolateSpeed(AxisRecord& a, float rate0) {
    if (Reload(a)) {
        const float speed = a.demandSpeed.load();
        a.demandAccel = (speed - a.demandSpeedPrev) * rate0;
        a.demandSpeedPrev = speed;
        a.velStep = (speed - a.velInterp) * a.interpRecip;
        a.accelStep = (a.demandAccel - a.accelInterp) * a.interpRecip;
    }
    AdvanceSpeedAndAccel(a);
}

void InterpolateTorque(AxisRecord& a) {
    if (Reload(a)) a.torqueStep = (a.torqueRef - a.torqueInterp) * a.interpRecip;
    a.torqueInterp += a.torqueStep;
    a.torqueInterpCounts = Trunc(a.torqueInterp);
}

void ClearTorque(AxisRecord& a) {
    a.torqueRef = a.torqueStep = a.torqueInterp = 0;
    a.torqueInterpCounts = 0;
}

void ClearSpeedAndAccel(AxisRecord& a) {
    a.demandSpeed.store(0);
    a.demandSpeedPrev = a.velInterp = a.velStep = 0;
    a.velInterpCounts = 0;
    a.demandAccel = a.accelStep = a.accelInterp = 0;
    a.accelInterpCounts = 0;
}

// The demand position held at the measured one.
void HoldPosition(AxisRecord& a) {
    const float pos = a.pos.load();
    a.demandBase.store(pos);
    a.demandPrev = pos;
    a.posInterp = pos;
    a.posInterpCounts = Trunc(pos);
}

void InterpolationReset(AxisRecord& a) {
    Reload(a);
    HoldPosition(a);
    a.posStep = 0;
    const float vel = a.vel.load();
    a.demandSpeed.store(vel);
    a.demandSpeedPrev = vel;
    a.velInterp = vel;
    a.velInterpCounts = Trunc(vel);
    a.velStep = 0;
    a.demandAccel = a.accelStep = a.accelInterp = 0;
    a.accelInterpCounts = 0;
    ClearTorque(a);
}

void DemandsFromInterpolation(AxisRecord& a) {
    a.posDemand.store(a.posInterp);
    a.velDemand.store(a.velInterp);
    a.accelDemand.store(a.accelInterp);
}

// The servo sample: the output u of the loop, with the following-error and velocity checks.
float ServoSample(AxisRecord& a) {
    ServoGains& g = *a.servo;
    const int axis = a.axisNumber;
    const float demand = a.posDemand.load();
    const float e = Wrap(demand - a.pos.load());
    if (std::fabs(e) > g.folErrorFatal) errors::RaiseAxisError(axis, 10005);
    if (std::fabs(e) > g.folErrorWarning) errors::RaiseAxisWarning(axis, 20000);
    const float velDemand = a.velDemand.load();
    const float vel = a.vel.load();
    const float velError = velDemand - vel;
    if (std::fabs(velError) > g.velFatal) errors::RaiseAxisError(axis, 10006);
    const float accelDemand = a.accelDemand.load();
    if (g.kInt == 0) {
        g.integrator = 0;
    } else {
        if (g.kIntMode != 0) g.integrator += e * g.kInt;
        if ((g.kIntMode == 2 && accelDemand != 0) || (g.kIntMode == 3 && velDemand != 0)) g.integrator = 0;
        g.integrator = std::fmax(-g.kIntLimit, std::fmin(g.kIntLimit, g.integrator));
    }
    const float out = (e - g.lastFolError) * g.kDeriv + e * g.kProp + g.integrator - vel * g.kVel + accelDemand * g.kAccel +
                      velDemand * g.kVelFF;
    g.lastFolError = e;
    g.lastDemand = demand;
    g.lastVelError = velError;
    g.lastOutput = out;
    return out;
}

// The stepper's following error: stored, and reported as 0 within half a count.
float FollowingErrorQuery(AxisRecord& a) {
    const float e = Wrap(a.posDemand.load() - a.pos.load());
    if (a.servo) a.servo->lastFolError = e;
    return std::fabs(e) <= 0.5f ? 0.0f : e;
}

bool InputActive(const LocalDriveRecord& l, int slot) {
    const InputAssignment& in = l.inputs[static_cast<size_t>(slot)];
    if (in.bit < 0 || in.bank < 0 || in.bank >= kBanks) return false;
    return (l.pendingInputs[static_cast<size_t>(in.bank)].load() & static_cast<uint32_t>(in.mask)) != 0;
}

void SetEnableOutput(const LocalDriveRecord& l, bool on) {
    if (l.enableOutput.bit >= 0) digital::SetOutputs(l.enableOutput.bank, static_cast<uint32_t>(l.enableOutput.mask), on);
}

bool EnableOutputOn(const LocalDriveRecord& l) {
    return (digital::OutputState(l.enableOutput.bank) & static_cast<uint32_t>(l.enableOutput.mask)) != 0;
}

// The control word the supervision works with: a homing drive's start bit falls once homing is
// attained.
uint16_t SupervisedControlWord(const AxisRecord& a, uint16_t cw) {
    const DriveStateBlock& b = a.localDrive->state;
    if (b.modeDisplay.load() == 1 && (b.statusWord.load() & 0x1000) != 0) return static_cast<uint16_t>(cw & ~0x10);
    return cw;
}

// The drive transition's inputs for the control word `cw`.
DriveStepIn TransitionInputs(const AxisRecord& a, uint16_t cw, bool running) {
    const LocalDriveRecord& l = *a.localDrive;
    const AxisErrorRecord* er = a.errorModes.get();
    DriveStepIn in;
    in.state = l.driveState;
    in.controlWord = cw;
    in.previousControlWord = static_cast<uint16_t>(l.previousControlWord);
    in.running = running;
    in.stopInput = InputActive(l, 0);
    in.suspend = (l.suspendWord & 1) != 0 || InputActive(l, 1);
    in.errorWord = er ? er->errorWord : 0;
    in.warningWord = er ? er->warningWord : 0;
    in.mode = l.state.modeDisplay.load();
    in.enableOutputAssigned = l.enableOutput.bit >= 0;
    in.enableOutputOn = in.enableOutputAssigned && EnableOutputOn(l);
    in.activeGroup = a.activeGroup.load() != nullptr;
    return in;
}

// The common start of the local, servo and stepper cycles with the drive supervision of l.
void Supervise(AxisRecord& a, const CycleLists& lists, uint32_t now, bool running) {
    LocalDriveRecord& l = *a.localDrive;
    DriveStateBlock& b = l.state;
    const int axis = a.axisNumber;
    uint8_t handshake = b.handshake.load();
    uint16_t cwIn = b.controlWord.load();
    const uint16_t cw = SupervisedControlWord(a, cwIn);
    const uint16_t previousStatus = b.statusWord.load();
    const int8_t mode = b.modeDisplay.load();
    AxisErrorRecord* er = a.errorModes.get();

    if ((cw & 0x80) == 0 && er) er->enabled = 1;

    if ((cw & 0x800) != 0) errors::RaiseAxisError(axis, 10000);
    if (InputActive(l, 0)) events::Raise(kEventStopInput, axis, 0);
    if (InputActive(l, 2)) errors::RaiseAxisError(axis, 10007);
    const float speed = a.demandSpeed.load();
    const float pos = a.pos.load();
    if (speed > 0) {
        if (pos > l.softLimitForward) errors::RaiseAxisError(axis, 10003);
        if (InputActive(l, 3)) errors::RaiseAxisError(axis, 10001);
    } else if (speed < 0) {
        if (pos < l.softLimitReverse) errors::RaiseAxisError(axis, 10004);
        if (InputActive(l, 4)) errors::RaiseAxisError(axis, 10002);
    }

    // After the errors above: their words are the transition's inputs.
    const DriveStepIn in = TransitionInputs(a, cw, running);
    const DriveStepOut out = DriveTransition(in);
    moves::SupervisionStep step;
    step.rowsState = out.rowsState;
    step.operationSteps = out.operationSteps;
    step.halt = (out.controlWord & 0x100) != 0;
    step.newSetPoint = out.setPointAcknowledge;
    step.errorWord = in.errorWord;
    moves::GroupSupervision(a, step);
    if (out.setEnableOutput) SetEnableOutput(l, true);
    if (out.release) {
        SetEnableOutput(l, false);
        if (a.remoteDrive && (a.remoteDrive->state.statusWord.load() & 4) != 0) a.remoteDrive->state.controlWord.store(7);
    }
    if (out.errorEvent) events::Raise(kEventError, 0, 0);

    bool remoteReached = false;
    if (a.remoteDrive) remoteReached = (a.remoteDrive->state.statusWord.load() & 0x400) != 0;
    // Moving: by the demand speed with IdleMode bit 0, else while the axis belongs to an active
    // group (a move of its group executes, a homing move among them, whose demand stops for a
    // sample between its phases).
    const bool moving = (l.idle.mode & 1) != 0 ? speed != 0 : a.activeGroup.load() != nullptr;
    const bool reached = TargetReached(a, now, moving, a.remoteDrive ? &remoteReached : nullptr);
    uint16_t status = DriveStatusWord(out.state, out.setPointAcknowledge, in.errorWord, in.warningWord, reached, mode);
    // Homing attained (set by the homing move) stays while the drive is in homing mode.
    if (mode == 6 && (previousStatus & 0x1000) != 0) status |= 0x1000;
    if ((status & 0x400) != 0 && (previousStatus & 0x400) == 0) events::Raise(kEventAxisIdle, axis, 0);

    l.previousControlWord = static_cast<int16_t>(out.controlWord);
    l.driveState = out.state;
    b.statusWord.store(status);
    // A control word written while the cycle ran stays for the next cycle, with its handshake.
    const uint16_t cwOut = static_cast<uint16_t>(out.controlWord & ~0x80);
    if (b.controlWord.compare_exchange_strong(cwIn, cwOut)) b.handshake.compare_exchange_strong(handshake, 0);
    b.modeDisplay.store(b.modeRequested.load());
    for (int bank : lists.inputBanks) l.pendingInputs[static_cast<size_t>(bank)].store(0);
}

bool OperationEnabled(const AxisRecord& a) { return (a.localDrive->state.statusWord.load() & 4) != 0; }

void LocalCycle(AxisRecord& a, const CycleLists& lists, uint32_t now, bool running) {
    Supervise(a, lists, now, running);
    const float demand = a.posDemand.load();
    const int32_t d = Trunc(demand - a.pos.load());
    if (d > 8388607) a.posRollover.fetch_sub(1);
    if (d < -8388608) a.posRollover.fetch_add(1);
    a.pos.store(demand);
    a.posCounts.store(Trunc(demand));
    const float velDemand = a.velDemand.load();
    a.vel.store(velDemand);
    a.velCounts.store(Trunc(velDemand));
    const Rates r = RatesOf(a);
    switch (a.localDrive->state.modeDisplay.load()) {
        case 1:
        case 6:
            InterpolatePosition(a, r.rate0);
            DemandsFromInterpolation(a);
            a.torqueRef = a.torqueStep = a.torqueInterp = 0;
            break;
        case 3:
            InterpolateSpeed(a, r.rate0);
            a.velDemand.store(a.velInterp);
            a.accelDemand.store(a.accelInterp);
            HoldPosition(a);
            ClearTorque(a);
            break;
        case 4:
            InterpolateTorque(a);
            a.torqueDemand.store(a.torqueInterp);
            HoldPosition(a);
            ClearSpeedAndAccel(a);
            break;
        default:
            break;
    }
}

// The feedback counts of a servo or stepper cycle: the position delta added with the rollover
// count, the velocity from the counts of one cycle.
void TakeFeedback(AxisRecord& a, int32_t delta, int32_t velDelta, float rate1) {
    const int32_t sum = a.posCounts.load() + delta;
    if (sum > 8388607) a.posRollover.fetch_add(1);
    if (sum < -8388608) a.posRollover.fetch_sub(1);
    const int32_t vel = static_cast<int32_t>(rate1) * velDelta;
    a.velCounts.store(vel);
    a.vel.store(static_cast<float>(vel));
    const int32_t counts = SignExtend24(sum);
    a.posCounts.store(counts);
    a.pos.store(static_cast<float>(counts));
}

void ResetLoopAndDemands(AxisRecord& a) {
    InterpolationReset(a);
    DemandsFromInterpolation(a);
    a.torqueDemand.store(a.torqueInterp);
    ResetServo(a);
}

void SetOutput(const AxisRecord& a, float value) {
    if (a.dac >= 0) analog::SetOutputDemand(a.dac, value);
}

void ServoCycle(AxisRecord& a, const CycleLists& lists, uint32_t now, bool running) {
    Supervise(a, lists, now, running);
    const int32_t delta = a.posEncoder >= 0 ? encoders::TakeEncoderTotal(a.posEncoder) : 0;
    const int32_t velDelta =
        a.velEncoder == a.posEncoder ? delta : a.velEncoder >= 0 ? encoders::TakeEncoderTotal(a.velEncoder) : 0;
    const Rates r = RatesOf(a);
    TakeFeedback(a, delta, velDelta, r.rate1);
    if (!OperationEnabled(a)) {
        ResetLoopAndDemands(a);
        SetOutput(a, 0);
        return;
    }
    const float gain = a.dac >= 0 ? analog::OutputModeScale(a.dac) : 0.0f;
    switch (a.localDrive->state.modeDisplay.load()) {
        case 1:
        case 6: {
            InterpolatePosition(a, r.rate0);
            DemandsFromInterpolation(a);
            const float u = ServoSample(a);
            a.torqueRef = a.torqueStep = a.torqueInterp = 0;
            a.torqueDemand.store(u * kTorquePerOutput);
            SetOutput(a, u * gain);
            break;
        }
        case 3:
            InterpolateSpeed(a, r.rate0);
            a.velDemand.store(a.velInterp);
            a.accelDemand.store(a.accelInterp);
            ResetServo(a);
            a.torqueDemand.store(0);
            HoldPosition(a);
            ClearTorque(a);
            SetOutput(a, 0);
            break;
        case 4:
            InterpolateTorque(a);
            ResetServo(a);
            a.torqueDemand.store(a.torqueInterp);
            HoldPosition(a);
            ClearSpeedAndAccel(a);
            SetOutput(a, a.torqueInterp * kOutputPerTorque * gain);
            break;
        default:
            SetOutput(a, 0);
            break;
    }
}

void StepperCycle(AxisRecord& a, const CycleLists& lists, uint32_t now, bool running) {
    Supervise(a, lists, now, running);
    const int32_t steps = a.pdOutput >= 0 ? encoders::TakePulseDirectionSteps(a.pdOutput) : 0;
    const Rates r = RatesOf(a);
    TakeFeedback(a, steps, steps, r.rate1);
    if (OperationEnabled(a)) {
        InterpolatePosition(a, r.rate0);
        DemandsFromInterpolation(a);
        // The correction goes to the channel's output routine, which no channel here has.
        FollowingErrorQuery(a);
    } else {
        ResetLoopAndDemands(a);
    }
}

void RemoteCycle(AxisRecord& a, const CycleLists& lists, uint32_t now, bool running) {
    RemoteDriveRecord& r = *a.remoteDrive;
    DriveStateBlock& b = r.state;
    const int axis = a.axisNumber;
    // The platform's bus-cycle counter reads 0: an axis mapped into another list waits.
    if (a.processDataList != 0) {
        a.servoCounter = 1;
        return;
    }
    AxisErrorRecord* er = a.errorModes.get();
    const uint16_t status = b.statusWord.load();
    if ((b.controlWord.load() & 0x80) == 0) {
        if (er) er->enabled = 1;
        const DriveDataRecord* dd = a.driveData.get();
        if (dd && dd->nodeFault && *dd->nodeFault > 1 && (dd->nodeMode == nullptr || (*dd->nodeMode & 1) == 0))
            errors::RaiseAxisError(axis, 10030);
        if ((status & 8) != 0) errors::RaiseAxisError(axis, 10025);
        if ((status & 0x80) != 0) errors::RaiseAxisWarning(axis, 20002);
    }
    if (er && ((er->errorWord | er->warningWord) & 1) != 0) events::Raise(kEventError, 0, 0);
    if ((r.previousState & 4) != 0 && (status & 4) == 0) {
        b.controlWord.store(7);
        if (a.localDrive) a.localDrive->state.controlWord.store(7);
    }
    if (a.localDrive) Supervise(a, lists, now, running);
    if ((b.controlWord.load() & 0x80) != 0 && er) er->enabled = 0;
    if (b.handshake.load() == 0) b.controlWord.fetch_and(static_cast<uint16_t>(~0x80));
    if ((status & 4) != 0) {
        const int8_t mode = b.modeDisplay.load();
        const Rates rates = RatesOf(a);
        if ((status & 0x6F) == 7 && (status & 0x400) != 0) {
            if (mode == 3) a.demandSpeed.store(0);
            if (mode == 4) a.torqueRef = 0;
            b.controlWord.store(0x0F);
        }
        switch (mode) {
            case 6:
                if ((b.controlWord.load() & 0x10) != 0 && (status & 0x3000) != 0) b.controlWord.fetch_and(static_cast<uint16_t>(~0x10));
                InterpolationReset(a);
                break;
            case 1:
                if ((status & 0x6F) == 7) a.demandBase.store(a.pos.load());
                a.posInterp = a.demandBase.load();
                a.posInterpCounts = Trunc(a.posInterp);
                if ((status & 0x1000) != 0) b.controlWord.fetch_and(static_cast<uint16_t>(~0x10));
                ClearSpeedAndAccel(a);
                break;
            case 3:
                a.velInterp = a.demandSpeed.load();
                HoldPosition(a);
                a.demandAccel = a.accelStep = a.accelInterp = 0;
                break;
            case 4:
                a.torqueInterp = a.torqueRef;
                HoldPosition(a);
                ClearSpeedAndAccel(a);
                break;
            case -1:
            case 7: InterpolatePosition(a, rates.rate0); break;
            case -2:
                HoldPosition(a);
                InterpolateSpeed(a, rates.rate0);
                break;
            case -3:
                HoldPosition(a);
                ClearSpeedAndAccel(a);
                InterpolateTorque(a);
                break;
            default: break;
        }
        if (mode == 1 || mode == 3 || mode == -1 || mode == -2 || mode == 7) {
            a.torqueRef = a.torqueInterp = 0;
            a.torqueInterpCounts = 0;
        }
    } else {
        InterpolationReset(a);
        ClearTorque(a);
        r.startFlag = 0;
    }
    if (const uint8_t h = b.handshake.load(); h != 0) b.handshake.store(static_cast<uint8_t>(h - 1));
    r.previousState = static_cast<int16_t>(b.statusWord.load() & 0x6F);
}

// A local axis whose position interpolation is at its fixed point: the measured position at the
// demand, the interpolation at the demand base with no step, and no speed or acceleration.
bool InterpolationStill(const AxisRecord& a) {
    const int8_t mode = a.localDrive->state.modeDisplay.load();
    if ((mode != 1 && mode != 6) || a.localDrive->gearingMode == 1) return false;
    const float base = a.demandBase.load();
    return a.pos.load() == a.posDemand.load() && a.posDemand.load() == a.posInterp && a.posInterp == base &&
           a.demandPrev == base && a.posStep == 0 && a.vel.load() == 0 && a.velDemand.load() == 0 && a.velInterp == 0 &&
           a.velStep == 0 && a.demandSpeedPrev == 0 && a.demandAccel == 0 && a.accelInterp == 0 && a.accelStep == 0 &&
           a.accelDemand.load() == 0;
}

// An axis whose cycle, however often it runs, raises nothing, switches nothing and changes no word
// another thread reads, as long as nothing outside the tick changes the axis: its drive not enabled
// (a servo's or stepper's loop and demands held at the feedback), a local axis's interpolation
// still, standing and settled, no input of it active, in no move group, and its supervision at its
// fixed point (the same state, words and status again, nothing switched, triggered or raised).
bool AtRest(const AxisRecord& a, bool running) {
    if (!a.localDrive || a.remoteDrive) return false;
    if (a.config == 5 && !InterpolationStill(a)) return false;
    const LocalDriveRecord& l = *a.localDrive;
    const DriveStateBlock& b = l.state;
    const uint16_t status = b.statusWord.load();
    const int8_t mode = b.modeDisplay.load();
    if ((status & 4) != 0 || b.handshake.load() != 0 || mode != b.modeRequested.load()) return false;
    if (a.demandSpeed.load() != 0 || a.activeGroup.load() != nullptr) return false;
    for (int slot = 0; slot < static_cast<int>(l.inputs.size()); ++slot)
        if (InputActive(l, slot)) return false;
    const IdleBlock& i = l.idle;
    if (i.phase != 2) return false;
    if (a.servo && (((i.mode & 2) == 0 && i.pos < std::fabs(a.servo->lastFolError)) ||
                    ((i.mode & 4) == 0 && i.vel < std::fabs(a.servo->lastVelError))))
        return false;
    const uint16_t cw = SupervisedControlWord(a, b.controlWord.load());
    if ((cw & 0x800) != 0) return false;
    const DriveStepIn in = TransitionInputs(a, cw, running);
    const DriveStepOut out = DriveTransition(in);
    if (out.state != in.state || out.controlWord != in.previousControlWord ||
        static_cast<uint16_t>(out.controlWord & ~0x80) != b.controlWord.load() || out.operationSteps || out.errorEvent)
        return false;
    // Switching the enable output to where it is already changes nothing.
    if ((out.setEnableOutput && !in.enableOutputOn) || (out.release && in.enableOutputOn)) return false;
    uint16_t next = DriveStatusWord(out.state, out.setPointAcknowledge, in.errorWord, in.warningWord, true, mode);
    if (mode == 6 && (status & 0x1000) != 0) next |= 0x1000;
    return next == status;
}

// Counts the axis's servo divider down: true when its cycle is due.
bool Due(AxisRecord& a) {
    if (--a.servoCounter > 0) return false;
    a.servoCounter = a.servoDivider;
    return true;
}

}  // namespace

void ResetServo(AxisRecord& a) {
    if (!a.servo) return;
    ServoGains& g = *a.servo;
    g.lastDemand = a.posDemand.load();
    g.integrator = 0;
    g.lastFolError = g.lastVelError = g.lastOutput = 0;
}

bool CyclesStill() {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.cycleLock);
    if (!d.processing) return true;
    // Local axes follow their demand and remote ones their bus whatever their drive does.
    // Remote axes follow their bus whatever their drive does.
    if (!d.lists.remote.empty() || !encoders::NothingToTake()) return false;
    const bool running = (Controller().TickModeFlags() & kTickRunning) != 0;
    for (const auto* list : {&d.lists.local, &d.lists.servoStepper})
        for (const AxisRecord* a : *list)
            if (!AtRest(*a, running)) return false;
    return true;
}

void RunCycles() {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.cycleLock);
    if (!d.processing) return;
    CSimvanta& c = Controller();
    const uint32_t now = c.ControllerTimeMs();
    const bool running = (c.TickModeFlags() & kTickRunning) != 0;
    const CycleLists& lists = d.lists;
    for (AxisRecord* a : lists.local)
        if (Due(*a)) LocalCycle(*a, lists, now, running);
    for (AxisRecord* a : lists.servoStepper) {
        if (!Due(*a)) continue;
        if (a->config == 1) ServoCycle(*a, lists, now, running);
        if (a->config == 2) StepperCycle(*a, lists, now, running);
    }
    if (!lists.remote.empty()) bus::Cycle(static_cast<float>(TickDriver::kPeriodMs) * 1e-3f);
    for (AxisRecord* a : lists.remote)
        if (Due(*a)) RemoteCycle(*a, lists, now, running);
}

}  // namespace vm::simvanta::axes
