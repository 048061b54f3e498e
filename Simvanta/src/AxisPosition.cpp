// Setting an axis's position and resetting an axis to its defaults.
#include "AxisData.h"
#include "AxisDrive.h"
#include "FieldBus.h"
#include "PositionCompare.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Encoders.h"

namespace vm::simvanta::axes {

namespace {

// Moves an axis to a given position without causing motion, and resets an axis to its defaults.
// The new position first goes to its source, the remote drive or the local count; then the demand
// and interpolation values are aligned with it and the feedback offset is recomputed. The reset
// ends by setting position 0 the same way.
constexpr uint16_t kErrGeneric = 1;
constexpr int32_t kPositionPreset = 0x5024;

// Folds into -2^23 .. 2^23 - 1: 0xFFFFFF becomes -1 and 0x800000 becomes -8388608.
int32_t Reduce24(int32_t v) {
    v &= 0xFFFFFF;
    return (v & 0x800000) != 0 ? v - 0x1000000 : v;
}

void ReleaseOutput(InputAssignment& out) {
    // The use is given back before the assignment is cleared, since clearing loses the bank and
    // bit.
    if (out.bit >= 0) digital::ReleaseOutputUse({out.bank, out.bit, static_cast<uint32_t>(out.mask)});
    out = InputAssignment{};
}

}  // namespace

uint16_t SetPosition(AxisRecord& a, float value) {
    const int32_t counts = static_cast<int32_t>(value);
    if (a.remoteDrive) {
        DriveStateBlock& r = a.remoteDrive->state;
        const int8_t mode = r.modeDisplay.load();
        if (mode == -1 || mode == 7) {
            // Bit 4 is taken down first in these modes; if status bit 12 is still set afterwards,
            // the preset is refused.
            if (const uint16_t e = ControlWordHandshake(r, static_cast<uint16_t>(r.controlWord.load() & ~0x10))) return e;
            if ((r.statusWord.load() & 0x1000) != 0) return kErrGeneric;
        }
        // The drive presets its position (object 0x5024, 4 bytes) and reports it on the bus.
        if (const uint16_t e = bus::WriteAxisDrive(a.axisBus, a.axisNode, kPositionPreset, 0, 4, counts)) return e;
    } else {
        a.pos.store(value);
        a.posCounts.store(counts);
    }
    // Every stage gets the same position and zero rates, as a leftover difference would appear as
    // a demanded step.
    a.demandBase.store(value);
    a.demandPrev = value;
    a.posInterp = value;
    a.posDemand.store(value);
    a.posInterpCounts = counts;
    a.posStep = 0;
    a.demandSpeed.store(0);
    a.demandSpeedPrev = a.velStep = a.velInterp = 0;
    a.velInterpCounts = 0;
    a.velDemand.store(0);
    a.demandAccel = a.accelStep = a.accelInterp = 0;
    a.accelInterpCounts = 0;
    a.accelDemand.store(0);
    a.torqueRef = a.torqueStep = a.torqueInterp = 0;
    a.torqueInterpCounts = 0;
    a.torqueDemand.store(0);
    // Must follow the posDemand store, because the last demand is taken from it.
    ResetServo(a);
    int32_t raw = counts;
    if (a.config == 1 && a.posEncoder >= 0) raw = encoders::EncoderLastRaw(a.posEncoder);
    if (a.config == 2 && a.pdOutput >= 0) raw = encoders::PulseDirectionLastRaw(a.pdOutput);
    // With position 1000 and a raw count of 400 the offset is 600.
    a.feedbackOffset.store(a.config == 1 || a.config == 2 ? Reduce24(a.posCounts.load() - raw) : 0);
    return 0;
}

uint16_t ResetAxis(AxisRecord& a) {
    a.posScale = a.posScaleInv = a.speedScale = a.speedScaleInv = a.accelScale = a.accelScaleInv = 1.0f;
    a.units.fill(AxisRecord::UnitText{});
    if (a.servo) *a.servo = ServoGains{};
    if (a.localDrive) {
        LocalDriveRecord& l = *a.localDrive;
        l.gearingMode = 0;
        l.gearRatio = 1.0f;
        l.gearLatch = 0;
        l.idle = IdleBlock{};
        l.trigger = TriggerBlock{};
        l.limits = LimitsBlock{};
        ReleaseOutput(l.enableOutput);
        ReleaseOutput(l.auxOutput);
        l.stopMode = 18;
        l.inputs.fill(InputAssignment{});
        l.softLimitForward = l.softLimitReverse = 0;
        l.comparePos.fill(0);
        compare::SetEnabled(a.axisNumber, false);
        for (auto& w : l.pendingInputs) w.store(0);
        l.latchEvents.store(0);
    }
    if (a.errorModes) a.errorModes->setDefaults();
    // On failure the defaults above stay in place, but posRollover is not cleared.
    if (const uint16_t e = SetPosition(a, 0)) return e;
    a.posRollover.store(0);
    return 0;
}

}  // namespace vm::simvanta::axes
