// The system state: start (with the control dividers) and stop, and the controllable-axis count.
#include "Simvanta/SystemState.h"

#include <atomic>

#include "Simvanta/Errors.h"
#include "Simvanta/ModuleHooks.h"
#include "Simvanta/Simvanta.h"
#include "SystemData.h"

namespace vm::simvanta {

SystemData& Sys() {
    static SystemData data;
    return data;
}

namespace {

constexpr uint32_t kBasePeriodStepUs = 250;
constexpr uint32_t kBasePeriodMaxUs = 32000;

// The largest multiple of 250 µs, at most 32000, that divides firmware clock 0 (and, once the
// axis module gives them, the shortest control periods); 0 when there is none.
uint32_t BasePeriod(uint32_t clock0) {
    for (uint32_t p = kBasePeriodMaxUs; p >= kBasePeriodStepUs; p -= kBasePeriodStepUs)
        if (clock0 % p == 0) return p;
    return 0;
}

}  // namespace

namespace system {

void Initialise() {
    SystemData& d = Sys();
    d.timeOffset.store(0);
    for (auto& w : d.comms) w.store(0);
    for (auto& w : d.net) w.store(0);
    d.errorOutput.store(-1);
    d.axisTypeCount.store(0);
    d.axisTypeLimit.store(16);
}

void Stop() {
    CSimvanta& c = Controller();
    if ((c.TickModeFlags() & kTickRunning) != 0) c.programHooks().callCommand(kVmReload);
    if (auto stop = FirmwareAxisHooks().stopAll) stop();
    c.SetTickModeFlags(kTickSimulates);
    c.SetStartFlag(false);
}

uint16_t WriteState(uint32_t value) {
    CSimvanta& c = Controller();
    const uint16_t state = c.TickModeFlags();
    if (state != kTickSimulates && (value & 2) != 0) return 0;
    if (value != 1 && value != 3 && value != 7) return 3;
    if (value == 1) {
        Stop();
        return 0;
    }
    const uint32_t base = BasePeriod(c.FirmwareClock(0));
    if (base == 0) {
        errors::RaiseControllerError(30015);
        return 1;
    }
    if (auto dividers = FirmwareAxisHooks().startDividers) {
        if (const uint16_t failed = dividers(base)) return failed;
    }
    // The program machine's cycle ends before the start is taken, and the start's own load reads
    // the file as it is now: a cycle a client began with the machine's start command while the
    // system was stopped would otherwise keep the program it loaded then, and pass over this start.
    c.programHooks().callCommand(kVmReload);
    uint16_t flags = static_cast<uint16_t>(c.TickModeFlags() & ~(kTickRunning | kTickStartWith7));
    flags |= kTickStartRequested;
    if (value == 7) flags |= kTickStartWith7;
    c.SetTickModeFlags(flags);
    c.SetStartFlag(true);
    return 0;
}

uint16_t TakeAxisSlot() {
    SystemData& d = Sys();
    if (d.axisTypeCount.load() + 1 > d.axisTypeLimit.load()) return 3;
    d.axisTypeCount.fetch_add(1);
    return 0;
}

void GiveAxisSlot() {
    if (Sys().axisTypeCount.load() > 0) Sys().axisTypeCount.fetch_sub(1);
}

int32_t AxisTypeLimit() { return Sys().axisTypeLimit.load(); }
void SetAxisTypeLimit(int32_t limit) { Sys().axisTypeLimit.store(limit); }

}  // namespace system

}  // namespace vm::simvanta
