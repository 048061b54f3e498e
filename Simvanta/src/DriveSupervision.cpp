// The drive state machine of a local drive (CiA 402): the transitions by state and control word,
// with the faults the axis error word forces and the enable output that follows the state.
#include "DriveSupervision.h"

namespace vm::simvanta::axes {

namespace {

bool Masked(uint16_t cw, uint16_t mask, uint16_t value) { return (cw & mask) == value; }
// Shutdown-or-disable-voltage commands that drop a drive to switch on disabled.
bool DisableVoltage(uint16_t cw) { return Masked(cw, 0x86, 2) || Masked(cw, 0x82, 0); }
// Edge, not level: 0x80 after 0x00 resets, while 0x80 after 0x80 does not, so a held bit counts
// once.
bool RisingFaultReset(uint16_t cw, uint16_t previous) { return (cw & 0x80) != 0 && (previous & 0x80) == 0; }

// The operation-enabled state: its steps, then its rows.
void OperationEnabled(const DriveStepIn& in, bool enableOutputOn, DriveStepOut& out) {
    uint16_t& cw = out.controlWord;
    // Leaves before operationSteps is set, so on a group stop the control word is passed back
    // unchanged.
    if (in.activeGroup && in.stopInput) {
        out.state = kStateQuickStop;
        return;
    }
    out.operationSteps = true;
    cw = static_cast<uint16_t>(in.suspend ? cw | 0x100 : cw & ~0x100);
    if (in.mode == 1 && (cw & 0x10) != 0) out.setPointAcknowledge = true;
    // Losing the assigned enable output replaces the command with 7, which makes the first row
    // below match and drops the drive to switched on. A plain 0x0F matches none of the rows and
    // stays enabled.
    if (in.enableOutputAssigned && !enableOutputOn) cw = 7;
    if (((in.errorWord | in.warningWord) & 1) != 0) out.errorEvent = true;
    if (Masked(cw, 0x8F, 7)) {
        out.release = true;
        out.state = kStateSwitchedOn;
    } else if (Masked(cw, 0x87, 6)) {
        out.release = true;
        out.state = kStateReady;
    } else if ((cw & 0x82) != 0 && Masked(cw, 0x86, 2)) {
        out.state = kStateQuickStop;
    } else if (Masked(cw, 0x82, 0)) {
        out.release = true;
        out.state = kStateSwitchOnDisabled;
    }
}

}  // namespace

// Forces a fault first, then applies the row of the resulting state in the same call. States with
// bit 2 set (0x27, 7) go to fault reaction, others such as 0x23 straight to fault. Enabled with
// error word 4 thus passes through reaction and leaves as fault with release set.
DriveStepOut DriveTransition(const DriveStepIn& in) {
    DriveStepOut out;
    out.state = in.state;
    out.controlWord = in.controlWord;
    uint16_t& cw = out.controlWord;
    int16_t& s = out.state;
    // Pending error actions force a fault (reaction first when the drive was enabled).
    if ((in.errorWord & 0xE) != 0 && s != kStateFault && s != kStateNotReady)
        s = (s & 4) != 0 ? kStateFaultReaction : kStateFault;
    out.rowsState = s;
    switch (s) {
        case kStateNotReady:
            if (in.running) s = kStateSwitchOnDisabled;
            break;
        case kStateSwitchOnDisabled:
            if (Masked(cw, 0x87, 6)) s = kStateReady;
            break;
        case kStateReady:
            // Switched on by 7; the rows after it cannot apply to that word.
            if (Masked(cw, 0x8F, 7))
                s = kStateSwitchedOn;
            else if (DisableVoltage(cw))
                s = kStateSwitchOnDisabled;
            break;
        case kStateSwitchedOn:
            if (Masked(cw, 0x8F, 0x0F)) {
                out.setEnableOutput = in.enableOutputAssigned;
                s = kStateEnabled;
                // An output about to be set is passed as already on; otherwise OperationEnabled
                // would replace the word with 7 and undo the transition.
                OperationEnabled(in, in.enableOutputOn || in.enableOutputAssigned, out);
            } else if (Masked(cw, 0x87, 6)) {
                s = kStateReady;
            } else if (DisableVoltage(cw)) {
                s = kStateSwitchOnDisabled;
            }
            break;
        case kStateEnabled:
            OperationEnabled(in, in.enableOutputOn, out);
            break;
        case kStateQuickStop:
            // A zero word satisfies the disable-voltage test below, so a lost enable output ends
            // the quick stop.
            if (in.enableOutputAssigned && !in.enableOutputOn) cw = 0;
            if (Masked(cw, 0x82, 0)) {
                out.release = true;
                s = kStateSwitchOnDisabled;
            } else if (!in.activeGroup) {
                // Outside a group the quick stop ends with this step; the word is made 0x0F so
                // that it agrees with the enabled state.
                if (!Masked(cw, 0x8F, 0x0F)) cw = 0x0F;
                s = kStateEnabled;
            }
            break;
        case kStateFaultReaction:
            if (in.enableOutputAssigned && !in.enableOutputOn) cw = 0;
            if (((in.errorWord | in.warningWord) & 1) != 0) out.errorEvent = true;
            // Tested before the fault reset, so a pending bit 2 wins over a reset edge.
            if ((in.errorWord & 4) != 0 || Masked(cw, 0x82, 0)) {
                out.release = true;
                s = kStateFault;
            } else if (RisingFaultReset(cw, in.previousControlWord)) {
                s = kStateEnabled;
            }
            break;
        case kStateFault:
            if (((in.errorWord | in.warningWord) & 1) != 0) out.errorEvent = true;
            // If error bits 1 to 3 are still set, the next step forces the fault again.
            if (RisingFaultReset(cw, in.previousControlWord)) s = kStateSwitchOnDisabled;
            break;
        default:
            break;
    }
    return out;
}

// The state constants already are the status word's state bits, so the rest is added by OR:
// enabled 0x27 becomes 0x37, and 0x437 with the target reached.
uint16_t DriveStatusWord(int16_t state, bool setPointAcknowledge, int32_t errorWord, int32_t warningWord,
                         bool targetReached, int8_t mode) {
    uint32_t status = static_cast<uint16_t>(state) | 0x10u;
    if (setPointAcknowledge) status |= 0x1000;
    if (warningWord != 0) status |= 0x80;
    status &= ~0x200u;
    if (targetReached) status |= 0x400;
    if ((errorWord & 0x40) != 0) status |= 0x800;
    if (mode == 1 && (errorWord & 0x20) != 0) status |= 0x2000;
    return static_cast<uint16_t>(status);
}

}  // namespace vm::simvanta::axes
