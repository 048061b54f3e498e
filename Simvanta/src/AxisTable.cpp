// The axis table and channel maps: configuration by type, channel links and release.
#include <mutex>
#include <new>
#include <vector>

#include "AxisData.h"
#include "AxisDrive.h"
#include "Simvanta/AnalogIo.h"
#include "Simvanta/CommandServer.h"
#include "Simvanta/Simvanta.h"
#include "Simvanta/Encoders.h"
#include "Simvanta/ModuleHooks.h"
#include "Simvanta/SystemState.h"

namespace vm::simvanta::axes {

namespace {

// Zero stands for success all through the build, so the code of the step that fails travels
// unchanged up to Configure's caller. A failed record allocation gives 9, a failed allocation of
// one of its parts gives 188.
constexpr uint16_t kErrHeap = 9;
constexpr uint16_t kErrNoResource = 188;
constexpr uint16_t kErrNoPosEncoder = 197;
constexpr uint16_t kErrNoVelEncoder = 198;
constexpr uint16_t kErrNoDac = 199;
constexpr uint16_t kErrNoPdOutput = 200;
// BuildLocked's answer when no controllable-axis slot is left: the write fails with 3 and warning
// 40006 is raised after the table's lock is let go (the error service locks the table in turn).
constexpr uint16_t kErrNoSlot = 0xFFFF;
constexpr uint16_t kErrSlotValue = 3;

// BuildLocked asks this to take a slot and ReleaseLocked to give it back, so both must see the
// same list or the count of free slots drifts. Types 17, 18 and 23, for example, are built without
// a slot.
bool TakesSlot(int type) {
    switch (type) {
        case 1: case 2: case 5: case 16: case 22: case 24: case 25: return true;
        default: return false;
    }
}

// The nothrow form turns a failed allocation into an error code, which lets ConfigureLocked undo a
// half-built axis instead of having an exception pass through it.
template <typename T>
uint16_t Allocate(std::unique_ptr<T>& slot) {
    slot.reset(new (std::nothrow) T);
    return slot ? 0 : kErrNoResource;
}

}  // namespace

// The period is in microseconds, 1000000 divided by the rate: 4000 Hz gives 250. Rates that are
// not whole are matched by their truncated value, so 1333 stands for 750 us and 62 for 16000 us. A
// rate outside the list gives 0.
int32_t PeriodOfRate(int32_t rateHz) {
    switch (rateHz) {
        case 4000: return 250;
        case 2000: return 500;
        case 1333: return 750;
        case 1000: return 1000;
        case 666: return 1500;
        case 500: return 2000;
        case 333: return 3000;
        case 250: return 4000;
        case 125: return 8000;
        case 62: return 16000;
        case 31: return 32000;
        default: return 0;
    }
}

// Never destroyed, as the I/O tables: a controller that a static object owns goes at exit.
AxisData& Axes() {
    // C++ runs this initialiser once, even when several threads make the first call together.
    static AxisData* data = new AxisData;
    return *data;
}

// Null covers both a number out of range and an axis without a record. Call it with the table's
// lock held and use the pointer under that lock, since ConfigureLocked can destroy the record.
AxisRecord* AxisOf(AxisData& d, int axis) { return axis >= 0 && axis < kAxes ? d.table[static_cast<size_t>(axis)].get() : nullptr; }

void InitialiseChannelMaps() {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    d.maps.fill(AxisChannelMap{});
}

// The cycle lock is taken before the table's lock. Code that needs both must keep this order, or
// two threads could each wait for the other.
void InitialiseAxisTable() {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> cycles(d.cycleLock);
    std::lock_guard<std::mutex> hold(d.lock);
    d.lists = CycleLists{};
    // While this flag is set ConfigureLocked refuses every change of type, so clearing it opens
    // the table for configuration again.
    d.processing = false;
    for (auto& a : d.table) a.reset();
}

// Under the lock: everything the axis holds given back; the record stays, of type 0.
void ReleaseLocked(AxisData& d, AxisRecord& a) {
    const int n = a.axisNumber;
    // This reads the type that is being given up, so it has to come before config is set to 0
    // below.
    if (TakesSlot(a.config)) system::GiveAxisSlot();
    // An index of -1 means nothing is held. The tests let this method also clear up after a build
    // that stopped halfway, giving back just the channels that were claimed.
    if (a.posEncoder >= 0) encoders::ReleaseEncoder(a.posEncoder, n);
    if (a.velEncoder >= 0) encoders::ReleaseEncoder(a.velEncoder, n);
    if (a.dac >= 0) analog::ReleaseOutput(a.dac, n);
    if (a.pdOutput >= 0) encoders::ReleasePulseDirection(a.pdOutput, n);
    // With the indices back at -1, a second release of the same record gives nothing back twice.
    a.posEncoder = a.velEncoder = a.dac = a.pdOutput = -1;
    a.axisBus = a.axisNode = a.axisNodeChannel = -1;
    a.servo.reset();
    a.localDrive.reset();
    a.remoteDrive.reset();
    a.errorModes.reset();
    a.inputs.reset();
    a.driveData.reset();
    a.posScale = a.posScaleInv = a.speedScale = a.speedScaleInv = a.accelScale = a.accelScaleInv = 1.0f;
    a.feedbackKind = a.driveKind = a.controlKind = -1;
    LeaveGroups(a);
    a.config = 0;
    d.maps[static_cast<size_t>(n)].linked = false;
}

// Under the lock: the build of an axis of `type` (the axis released before).
uint16_t BuildLocked(AxisData& d, AxisRecord& a, int type) {
    const int n = a.axisNumber;
    AxisChannelMap& map = d.maps[static_cast<size_t>(n)];
    // Set before the first step that can fail; ReleaseLocked clears it again when the build does
    // not succeed.
    map.linked = true;
    // Checks that the mapped channel exists, claims it for this axis and only then stores its
    // index, so ReleaseLocked never gives back a channel whose claim failed. A claim answered with
    // kErrChannel is reported as the missing channel's own code; other claim errors pass through
    // as they are.
    auto link = [&](int16_t channel, uint16_t missing, auto exists, auto claim, int* linked) -> uint16_t {
        if (channel < 0 || !exists(channel)) return missing;
        if (const uint16_t e = claim(channel, n)) return e == encoders::kErrChannel ? missing : e;
        *linked = channel;
        return 0;
    };
    auto encoderExists = [](int c) { return encoders::EncoderBits(c) >= 0; };
    if (type == 1) {
        if (const uint16_t e = link(map.posEncoder, kErrNoPosEncoder, encoderExists, &encoders::ClaimEncoder, &a.posEncoder)) return e;
        // If this claim fails, the position encoder above is already held; the release in
        // ConfigureLocked gives it back.
        if (const uint16_t e = link(map.velEncoder, kErrNoVelEncoder, encoderExists, &encoders::ClaimEncoder, &a.velEncoder)) return e;
        if (const uint16_t e = link(map.dac, kErrNoDac, [](int c) { return analog::OutputResolution(c) >= 0; },
                                    &analog::ClaimOutput, &a.dac))
            return e;
    }
    if (type == 2) {
        if (const uint16_t e = link(map.pdOutput, kErrNoPdOutput, &encoders::PulseDirectionExists,
                                    &encoders::ClaimPulseDirection, &a.pdOutput))
            return e;
    }
    // The families decide which parts are allocated. Type 1 gets a servo, inputs and a local
    // drive; type 16 gets a local and a remote drive plus drive data; type 17 gets a remote drive
    // and drive data. Type 18 belongs to none of them and gets drive data alone.
    const bool local = type == 1 || type == 2 || type == 5 || type == 24 || type == 25;
    const bool driveAxis = type == 16 || type == 22;
    const bool remoteOnly = type == 17 || type == 23;
    if (local) {
        if (const uint16_t e = Allocate(a.servo)) return e;
        if (const uint16_t e = Allocate(a.inputs)) return e;
    }
    if (local || driveAxis) {
        if (const uint16_t e = Allocate(a.localDrive)) return e;
        a.localDrive->state.modeRequested.store(1);
    }
    if (driveAxis || remoteOnly) {
        if (const uint16_t e = Allocate(a.remoteDrive)) return e;
        // The starting mode depends on the type: -1 for 16, 7 for 22 and 1 for the remote-only
        // types.
        a.remoteDrive->state.modeRequested.store(static_cast<int8_t>(type == 16 ? -1 : type == 22 ? 7 : 1));
    }
    if (type != 18) {
        if (const uint16_t e = Allocate(a.errorModes)) return e;
        a.errorModes->setDefaults();
    }
    if (!local) {
        if (const uint16_t e = Allocate(a.driveData)) return e;
    }
    // Kind 0 selects the local side and 1 the remote side. Type 16 ends with feedback 1 but drive
    // and control 0, while type 17 has 1 in all three.
    a.feedbackKind = local ? 0 : 1;
    a.driveKind = local || driveAxis ? 0 : 1;
    a.controlKind = local || driveAxis ? 0 : 1;
    // The slot is taken after the allocations and before config is set. If it is refused, config
    // is still 0 and ReleaseLocked does not give back a slot that was never taken.
    if (TakesSlot(type)) {
        if (system::TakeAxisSlot() != 0) return kErrNoSlot;
    }
    if (TakesSlot(type)) TakeOwnGroup(d, a);
    a.config = static_cast<int16_t>(type);
    return 0;
}

// Needs the table's lock and an axis number in range, as the index is not checked here. Going from
// type 1 to 2 releases the old parts first, so a failed build leaves the axis at type 0 and not at
// its former type.
uint16_t ConfigureLocked(AxisData& d, int axis, int type) {
    // The start has listed the axes for the tick (the keyword's check came before it).
    if (d.processing) return kErrSystemRunning;
    std::unique_ptr<AxisRecord>& slot = d.table[static_cast<size_t>(axis)];
    if (!slot) {
        slot.reset(new (std::nothrow) AxisRecord);
        if (!slot) return kErrHeap;
        slot->axisNumber = static_cast<int16_t>(axis);
    }
    AxisRecord& a = *slot;
    // Writing the present type again succeeds without a rebuild, so channels, scales and modes
    // stay as they are.
    if (a.config == type) return 0;
    ReleaseLocked(d, a);
    if (type == 0) {
        slot.reset();
        return 0;
    }
    const uint16_t e = BuildLocked(d, a, type);
    if (e != 0) ReleaseLocked(d, a);
    return e;
}

uint16_t Configure(int axis, int type) {
    AxisData& d = Axes();
    uint16_t e = 0;
    {
        // The axis's own group changes with it.
        std::lock_guard<vm::sys::RecursiveMutex> profiler(Controller().profilerMutex());
        // The profiler's mutex comes first and the table's lock second, the same order as in the
        // keyword handlers that need both.
        std::lock_guard<std::mutex> hold(d.lock);
        e = ConfigureLocked(d, axis, type);
    }
    if (e != kErrNoSlot) return e;
    errors::RaiseControllerWarning(40006);
    return kErrSlotValue;
}

namespace {

// A record can remain with type 0 after a failed build, so its existence alone does not make the
// axis configured.
bool HookConfigured(int axis) {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    const AxisRecord* a = AxisOf(d, axis);
    return a && a->config != 0;
}

// The pointer is used after the lock has gone and holds only until the axis changes its type. It
// is null for type 18, which has no error record.
AxisErrorRecord* HookErrorRecord(int axis) {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    AxisRecord* a = AxisOf(d, axis);
    return a && a->config != 0 ? a->errorModes.get() : nullptr;
}

bool HookEnabled(int axis) {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    const AxisRecord* a = AxisOf(d, axis);
    return a && EnabledLocked(*a);
}

bool HookAnyEnabled() {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    for (const auto& a : d.table)
        if (a && EnabledLocked(*a)) return true;
    return false;
}

// The bits are merged into those already pending, so an input that comes before the earlier ones
// are consumed does not erase them.
void HookPendingInputs(int bank, uint32_t bits) {
    if (bank < 0 || bank >= kBanks) return;
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    for (const auto& a : d.table)
        if (a && a->config != 0 && a->localDrive) a->localDrive->pendingInputs[static_cast<size_t>(bank)].fetch_or(bits);
}

// Each axis is a separate Configure call with its own locking. The results are dropped, and the
// calls take effect only while d.processing is false.
void HookDestroyAll() {
    for (int axis = 0; axis < kAxes; ++axis) Configure(axis, 0);
}

// The records are gathered under the lock and reset after it is released, so no axis may be
// reconfigured in between.
void HookRestoreDefaults() {
    std::vector<AxisRecord*> list;
    {
        AxisData& d = Axes();
        std::lock_guard<std::mutex> hold(d.lock);
        for (auto& a : d.table)
            if (a && a->config != 0) list.push_back(a.get());
    }
    for (AxisRecord* a : list) ResetAxis(*a);
}

// The factors of an axis's scale pair for the command server (1.0 for an axis that is missing).
float AxisScale(uint32_t axis, int scaleKind, bool toInternal) {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    const AxisRecord* a = AxisOf(d, static_cast<int>(axis));
    if (a == nullptr) return 1.0f;
    switch (scaleKind) {
        case 1: return toInternal ? a->posScale : a->posScaleInv;
        case 2: return toInternal ? a->speedScale : a->speedScaleInv;
        case 3: return toInternal ? a->accelScale : a->accelScaleInv;
        default: return 1.0f;
    }
}

}  // namespace

// The drive kind picks the status word, which matters for types 16 and 22 that own both drives:
// their kind is 0, so the local one counts. Bit 2 decides: 0x27 is enabled, 0x23 is not. A
// released axis has kind -1 and is never enabled.
bool EnabledLocked(const AxisRecord& a) {
    const DriveStateBlock* block = nullptr;
    if (a.driveKind == 0 && a.localDrive) block = &a.localDrive->state;
    if (a.driveKind == 1 && a.remoteDrive) block = &a.remoteDrive->state;
    return block && (block->statusWord.load() & 4) != 0;
}

// The period comes from the channel map, not from the axis record, so it can be read for an axis
// that has no type yet. Bad arguments give 0.
int32_t ControlPeriod(int axis, int n) {
    if (axis < 0 || axis >= kAxes || n < 0 || n > 1) return 0;
    AxisData& d = Axes();
    std::lock_guard<std::mutex> hold(d.lock);
    return d.maps[static_cast<size_t>(axis)].period[static_cast<size_t>(n)];
}

// Several of these hooks lock the table themselves, and that mutex is not recursive, so they must
// not be called by code that already holds it.
void InstallHooks() {
    AxisHooks& h = FirmwareAxisHooks();
    h.configured = &HookConfigured;
    h.errorRecord = &HookErrorRecord;
    h.enabled = &HookEnabled;
    h.anyEnabled = &HookAnyEnabled;
    h.pendingInputs = &HookPendingInputs;
    h.destroyAll = &HookDestroyAll;
    h.restoreDefaults = &HookRestoreDefaults;
    h.faultReset = &FaultResetAxis;
    h.awaitAborts = &AwaitAborts;
    // The address can be handed out for good because the axis data are never destroyed.
    h.cycleLock = &Axes().cycleLock;
    h.emergencyStop = &EmergencyStop;
    h.startDividers = &StartDividers;
    h.stopAll = &StopAll;
    FirmwareTickHooks().axisCycles = &RunCycles;
    FirmwareTickHooks().axesStill = &CyclesStill;
    Controller().commandServer().setAxisScale(&AxisScale);
}

}  // namespace vm::simvanta::axes
