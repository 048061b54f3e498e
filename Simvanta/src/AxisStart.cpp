// The axis side of the system start and stop: the cycle lists, the base period and the control
// dividers of each axis, and the drives brought to switch on disabled; the stop clears the lists
// and the drive states.
#include <mutex>
#include <vector>

#include "AxisData.h"
#include "DriveSupervision.h"
#include "MoveData.h"
#include "Simvanta/AnalogIo.h"
#include "Simvanta/DigitalIo.h"
#include "Simvanta/Errors.h"
#include "Simvanta/Simvanta.h"

namespace vm::simvanta::axes {

namespace {

// Prepares the axes for the tick at system start and undoes that at stop. The start sorts the
// configured axes into cycle lists, finds a base period that fits them all, derives each axis's
// dividers and only then publishes the result, before the move side gets the same base period. The
// stop empties the lists and clears the drive states. Both take the cycle lock before the table
// lock, so the tick never walks a half-built list.
constexpr int32_t kErrCannotConsolidate = 30015;
constexpr int32_t kErrControlRates = 30016;
constexpr uint32_t kStepUs = 250;
constexpr uint32_t kMaxBaseUs = 32000;

bool ServoClass(int type) { return type == 1 || type == 2 || type == 24 || type == 25; }
bool RemoteClass(int type) { return (type >= 16 && type <= 18) || type == 22 || type == 23; }
bool Internal(int type) { return type == 24 || type == 25; }

// The period an axis's servo divider counts in: its control period (types 24 and 25: profile).
int32_t ClassPeriod(const AxisRecord& a, const AxisChannelMap& m) { return Internal(a.config) ? m.period[0] : m.period[1]; }

// A value of 0 is divisible by every period, so an absent axis class or an unset clock puts no
// limit on the base.
bool Divides(uint32_t p, uint32_t value) { return value % p == 0; }

// Under both locks: the lists and dividers, or the controller error the start fails with.
int32_t BuildLocked(AxisData& d, uint32_t clock0, uint32_t* basePeriod) {
    CycleLists lists;
    int32_t shortestServo = 0, shortestOther = 0;
    for (auto& slot : d.table) {
        AxisRecord* a = slot.get();
        if (a == nullptr || a->config == 0) continue;
        const AxisChannelMap& m = d.maps[static_cast<size_t>(a->axisNumber)];
        const int32_t period = ClassPeriod(*a, m);
        // Refusing zero periods here also protects the remainders and divisions below.
        if (period <= 0 || m.period[0] <= 0) return kErrControlRates;
        if (ServoClass(a->config)) {
            lists.servoStepper.push_back(a);
            if (shortestServo == 0 || period < shortestServo) shortestServo = period;
        } else {
            if (a->config == 5) lists.local.push_back(a);
            if (RemoteClass(a->config)) lists.remote.push_back(a);
            if (shortestOther == 0 || period < shortestOther) shortestOther = period;
        }
    }
    uint32_t base = 0;
    // Counting down makes the first fit the longest one. With clock 0 unset, a shortest servo
    // period of 1000 and a shortest other period of 1500, the base is 500.
    for (uint32_t p = kMaxBaseUs; p >= kStepUs && base == 0; p -= kStepUs)
        if (Divides(p, clock0) && Divides(p, static_cast<uint32_t>(shortestServo)) && Divides(p, static_cast<uint32_t>(shortestOther)))
            base = p;
    // Reached when no step fits: a period of 300, for instance, is divisible by no multiple of 250
    // in the range.
    if (base == 0) return kErrCannotConsolidate;
    *basePeriod = base;
    // Remote axes count in bus cycles. Without a cycle the host gave (firmware clock 0), the bus
    // runs on the base period, which becomes clock 0 while the system runs.
    const bool busCycleFromStart = !lists.remote.empty() && clock0 == 0;
    if (busCycleFromStart) clock0 = base;

    struct Dividers {
        AxisRecord* axis;
        int16_t servo, interp;
    };
    // Results are collected first and applied after the loop, so a failure on a later axis leaves
    // every record as it was.
    std::vector<Dividers> dividers;
    for (auto* list : {&lists.local, &lists.servoStepper, &lists.remote}) {
        for (AxisRecord* a : *list) {
            const AxisChannelMap& m = d.maps[static_cast<size_t>(a->axisNumber)];
            const int32_t period = ClassPeriod(*a, m);
            // The unit differs by class: servo axes count in the shortest servo period, remote
            // ones in clock 0 and local ones in the base period.
            const int32_t of = ServoClass(a->config) ? shortestServo : RemoteClass(a->config) ? static_cast<int32_t>(clock0)
                                                                                              : static_cast<int32_t>(base);
            if (of <= 0 || period % of != 0) return kErrControlRates;
            int32_t interp = 1;
            if (!Internal(a->config)) {
                if (m.period[0] % m.period[1] != 0) return kErrControlRates;
                // With a profile period of 4000, a control period of 1000 and a shortest servo
                // period of 500, interp is 4 and the servo divider 2.
                interp = m.period[0] / m.period[1];
            }
            dividers.push_back({a, static_cast<int16_t>(period / of), static_cast<int16_t>(interp)});
        }
    }
    for (const Dividers& x : dividers) {
        AxisRecord& a = *x.axis;
        a.servoDivider = x.servo;
        a.servoCounter = 1;
        a.interpDivider = x.interp;
        a.interpRecip = 1.0f / static_cast<float>(x.interp);
        a.interpCounter = 0;
        if (a.localDrive) {
            a.localDrive->driveState = kStateSwitchOnDisabled;
            a.localDrive->state.statusWord.store(static_cast<uint16_t>(kStateSwitchOnDisabled));
        }
    }
    for (int bank = 0; bank < kBanks; ++bank)
        if (digital::InputCount(bank) >= 0) lists.inputBanks.push_back(bank);
    // Nothing above this point has changed shared lists or flags, so a failed build leaves the
    // earlier state standing.
    d.lists = std::move(lists);
    d.processing = true;
    d.busCycleFromStart = busCycleFromStart;
    if (busCycleFromStart) Controller().SetFirmwareClock(0, clock0);
    return 0;
}

// Zeroing the handshake also ends any wait still polling this block for an answer.
void ClearBlock(DriveStateBlock& b) {
    b.controlWord.store(0);
    b.statusWord.store(0);
    b.handshake.store(0);
}

}  // namespace

uint16_t StartDividers(uint32_t) {
    AxisData& d = Axes();
    // Clock 0 is read before the locks are taken, and BuildLocked works on this one value
    // throughout.
    const uint32_t clock0 = Controller().FirmwareClock(0);
    int32_t failure = 0;
    uint32_t base = 0;
    {
        std::lock_guard<std::mutex> cycles(d.cycleLock);
        std::lock_guard<std::mutex> hold(d.lock);
        failure = BuildLocked(d, clock0, &base);
    }
    // Runs after both locks are released, and only when the axis side succeeded.
    if (failure == 0) failure = moves::StartDividers(base);
    if (failure == 0) return 0;
    // The caller just gets 1; the particular cause, such as 30015 or 30016, is carried by the
    // raised controller error.
    errors::RaiseControllerError(failure);
    return 1;
}

void StopAll() {
    AxisData& d = Axes();
    std::lock_guard<std::mutex> cycles(d.cycleLock);
    std::lock_guard<std::mutex> hold(d.lock);
    // Emptied under the cycle lock, so no tick is walking these records while their drives are
    // cleared below.
    d.lists = CycleLists{};
    d.processing = false;
    // Clock 0 returns to 0 only if the start supplied it; a cycle given by the host is left alone.
    if (d.busCycleFromStart) Controller().SetFirmwareClock(0, 0);
    d.busCycleFromStart = false;
    for (auto& a : d.table) {
        if (!a || a->config == 0) continue;
        if (a->localDrive) {
            ClearBlock(a->localDrive->state);
            a->localDrive->driveState = kStateNotReady;
        }
        if (a->remoteDrive) ClearBlock(a->remoteDrive->state);
        // The analog output is driven to 0 so that the last demand does not stay on it after the
        // cycles stop.
        if (a->dac >= 0) analog::SetOutputDemand(a->dac, 0);
    }
}

}  // namespace vm::simvanta::axes
