/*
 * Translates PLC tasks between the API's numbering of conditions and actions and the one-byte
 * codes of the drive. An item's parameter picks one code out of the group its API code owns, so
 * code and parameter merge into a single byte and are split again on the way back. EncodeTask
 * passes both conditions and the action through the DriveCode functions and packs the results;
 * DecodeTask unpacks a word and uses the FromDriveCode functions. The two directions spell out the
 * same ranges separately, so a change in one needs its counterpart in the other.
 */
#include "K7PLCTasks.h"

#include "K7DriveCodes.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::k7_plc {

namespace {

constexpr int16_t kNone = 0;      // the row takes no parameter
constexpr int16_t kInput = 1;     // a numbered input, output, task or jump target
constexpr int16_t kPlain = 2;     // the row has no parameter of its own
constexpr int16_t kTable = 4;     // a parameter table
constexpr int16_t kBit = 6;       // a bit of a selector
constexpr int16_t kNumbered = 7;  // a comparator, logical variable or timer

// A row's position is its API code: "Digital Input" is 2, "Timer" is 55. Inserting or moving a row
// would shift the codes that the switch in ConditionDriveCode relies on. A listed row need not
// have a drive code; rows 3 to 13, for example, have none.
constexpr ListRow kConditions[] = {
    {-1, 0, kNone, "False"},
    {-1, 0, kNone, "True"},
    {0, 7, kInput, "Digital Input"},
    {0, 0, kPlain, "Hardware Limit Fwd"},
    {0, 0, kPlain, "Hardware Limit Rev"},
    {0, 0, kPlain, "Software Limit Fwd"},
    {0, 0, kPlain, "Software Limit Rev"},
    {0, 0, kPlain, "Move Status"},
    {0, 0, kPlain, "On Idle"},
    {0, 0, kPlain, "Position achieved"},
    {0, 0, kPlain, "At Target position"},
    {0, 0, kPlain, "In Idle Pos Window"},
    {0, 0, kPlain, "Fol Error Fatal"},
    {0, 0, kPlain, "Fol Error Warning"},
    {0, 0, kPlain, "At Speed"},
    {0, 0, kPlain, "Velocity Error"},
    {0, 0, kPlain, "Vel Setpoint Min"},
    {0, 0, kPlain, "Vel Setpoint Max"},
    {0, 0, kPlain, "I2t Warning"},
    {0, 0, kPlain, "Motor Overload"},
    {0, 0, kPlain, "Drive Overload"},
    {0, 0, kPlain, "Motor direction"},
    {0, 0, kPlain, "Command direction"},
    {0, 0, kPlain, "Drive Ready"},
    {0, 0, kPlain, "Drive On"},
    {0, 0, kPlain, "On Error"},
    {0, 0, kPlain, "Motor OverTemp Trip"},
    {0, 0, kPlain, "Drive OverTemp Trip"},
    {0, 0, kPlain, "Drive OverTemp wrng"},
    {0, 0, kPlain, "Home Status"},
    {0, 0, kPlain, "Drive Run"},
    {0, 0, kPlain, "Drive Idle"},
    {0, 0, kPlain, "Jogging"},
    {0, 0, kPlain, "Accelerating"},
    {0, 0, kPlain, "At Slew Speed"},
    {0, 0, kPlain, "Decelerating"},
    {0, 0, kPlain, "At Zero Speed"},
    {0, 0, kPlain, "At Set Speed"},
    {0, 0, kPlain, "Motor Over Curr"},
    {0, 0, kPlain, "Motor Under Curr"},
    {0, 0, kPlain, "Keypad Control"},
    {0, 0, kPlain, "Dynamic Brake On"},
    {0, 0, kPlain, "Freq. Foldback"},
    {0, 0, kPlain, "Alarm"},
    {0, 0, kPlain, "Command Fwd."},
    {0, 0, kPlain, "Command Rev."},
    {0, 0, kPlain, "Process PID Err"},
    {0, 0, kPlain, "Sleep Mode"},
    {0, 1, kNumbered, "Comparator"},
    {1, 4, kTable, "Param. Table"},
    {0, 9, kNumbered, "Logical Variable"},
    {0, 15, kInput, "PLC Task Result"},
    {-1, 0, kNone, "Vorn OnError active"},
    {-1, 0, kNone, "Vorn program running"},
    {0, 0, kInput, "Sentinel active"},
    {0, 3, kNumbered, "Timer"},
    {-1, 0, kNone, "Comp. A < B"},
    {-1, 0, kNone, "Comp. A = B"},
    {-1, 0, kNone, "Comp. A > B"},
};

// Positions are API codes here too: "Digital Output" is 1, "Jump" is 38. The "No action" rows, 0
// and 39 to 50, hold places in the numbering and have no drive code.
constexpr ListRow kActions[] = {
    {-1, 0, kNone, "No action"},
    {0, 3, kInput, "Digital Output"},
    {0, 0, kPlain, "Reserved"},
    {-1, 0, kNone, "Global Error Output"},
    {0, 0, kPlain, "Enable Drive"},
    {0, 0, kPlain, "Jog negative"},
    {0, 0, kPlain, "Jog positive"},
    {0, 0, kPlain, "Hold"},
    {0, 0, kPlain, "Stop"},
    {0, 0, kPlain, "Error Decel"},
    {0, 0, kPlain, "Cancel"},
    {0, 0, kPlain, "Disable Drive"},
    {0, 0, kPlain, "Force Abort"},
    {0, 0, kPlain, "Fast Gear"},
    {0, 0, kPlain, "Jog Enable"},
    {0, 0, kPlain, "Fault"},
    {0, 0, kPlain, "Fwd Enable"},
    {0, 0, kPlain, "Rev Enable"},
    {0, 0, kPlain, "Acc/Dec Group Select"},
    {0, 0, kPlain, "Reset"},
    {0, 0, kPlain, "Preset Speed/Analog"},
    {0, 3, kBit, "Preset Speed Select Bit"},
    {0, 0, kPlain, "Process PID Enable"},
    {0, 0, kPlain, "Keypad Command"},
    {0, 0, kPlain, "E-Pot Speed Reference"},
    {0, 0, kPlain, "E-Pot Decrease Enable"},
    {0, 0, kPlain, "E-Pot Increase Enable"},
    {1, 4, kTable, "Parameter Table Select Enable"},
    {0, 1, kBit, "Parameter Table Select Bit"},
    {0, 0, kPlain, "Torque(Not Speed)"},
    {0, 9, kNumbered, "Logical Variable"},
    {0, 0, kPlain, "Call PLC Event"},
    {0, 0, kPlain, "Trigger move"},
    {0, 3, kNumbered, "Start timer"},
    {0, 3, kNumbered, "Stop timer"},
    {-1, 0, kNone, "Seed E-Pot"},
    {0, 3, kNumbered, "Pulse start timer"},
    {-1, 0, kNone, "PLC reset"},
    {0, 29, kInput, "Jump"},
    {-1, 0, kNone, "No action"},
    {-1, 0, kNone, "No action"},
    {-1, 0, kNone, "No action"},
    {-1, 0, kNone, "No action"},
    {-1, 0, kNone, "No action"},
    {-1, 0, kNone, "No action"},
    {-1, 0, kNone, "No action"},
    {-1, 0, kNone, "No action"},
    {-1, 0, kNone, "No action"},
    {-1, 0, kNone, "No action"},
    {-1, 0, kNone, "No action"},
    {-1, 0, kNone, "No action"},
};

// Catches a row added or dropped by mistake; two rows swapped would still pass.
static_assert(std::size(kConditions) == 59 && std::size(kActions) == 51);

// Both ends belong to the range.
bool In(int v, int first, int last) { return v >= first && v <= last; }

// The timers' conditions: timer 0 to 3.
constexpr uint8_t kTimerCodes[] = {86, 87, 91, 92};

}  // namespace

// The spans view constant tables with static lifetime, so callers may keep them.
std::span<const ListRow> Conditions() { return kConditions; }
std::span<const ListRow> Actions() { return kActions; }

// Codes fall into groups: some equal the API code, some are shifted by a fixed distance, and some
// start at a base to which the parameter is added. Digital input 3, for instance, is 50 + 3 = 53.
// A parameter outside its group's range gives nothing, since the sum would run into a neighbouring
// group.
std::optional<uint8_t> ConditionDriveCode(Item c) {
    // Looked at only by the cases that have a range. Item {14, 5} still encodes as 14 and reads
    // back with parameter 0.
    const int p = c.parameter;
    const auto code = [](int v) { return std::optional<uint8_t>(static_cast<uint8_t>(v)); };
    switch (c.code) {
        case 0:
        case 1:
        case 14:
        case 16:
        case 17: return code(c.code);
        case 2: return In(p, 0, 7) ? code(50 + p) : std::nullopt;
        case 48: return In(p, 0, 1) ? code(76 + p) : std::nullopt;
        // Tables count from 1, so table 1 is 78; 77 already belongs to comparator 1.
        case 49: return In(p, 1, 4) ? code(77 + p) : std::nullopt;
        case 50: return In(p, 0, 9) ? code(100 + p) : std::nullopt;
        // The range check also guards the index into kTimerCodes.
        case 55: return In(p, 0, 3) ? code(kTimerCodes[p]) : std::nullopt;
        case 56:
        case 57:
        case 58: return code(c.code + 32);
        default: break;
    }
    // API code 29 lies between this run and the next and has no drive code. The next run moves up
    // by 28: 30 becomes 58 and 47 becomes 75.
    if (In(c.code, 19, 28)) return code(c.code);
    if (In(c.code, 30, 47)) return code(c.code + 28);
    return std::nullopt;
}

// The inverse of ConditionDriveCode, with each shift or base taken off again: 53 is input 3, 60 is
// API code 32. Codes in the gaps, such as 82 to 85, give nothing.
std::optional<Item> ConditionFromDriveCode(uint8_t code) {
    const auto item = [](int api, int parameter) {
        return std::optional<Item>(Item{static_cast<int16_t>(api), static_cast<int16_t>(parameter)});
    };
    if (code <= 1 || code == 14 || code == 16 || code == 17 || In(code, 19, 28)) return item(code, 0);
    if (In(code, 50, 57)) return item(2, code - 50);
    if (In(code, 58, 75)) return item(code - 28, 0);
    if (In(code, 76, 77)) return item(48, code - 76);
    if (In(code, 78, 81)) return item(49, code - 77);
    if (In(code, 88, 90)) return item(code - 32, 0);
    if (In(code, 100, 109)) return item(50, code - 100);
    // The timer codes are not consecutive, so they are searched for instead of computed; 91 is
    // found at index 2, timer 2.
    for (int timer = 0; timer < 4; ++timer) {
        if (kTimerCodes[timer] == code) return item(55, timer);
    }
    return std::nullopt;
}

// Built like ConditionDriveCode. API code 0 has no drive code here although it has one as a
// condition, so a default Task cannot be encoded until its action is set.
std::optional<uint8_t> ActionDriveCode(Item a) {
    const int p = a.parameter;
    const auto code = [](int v) { return std::optional<uint8_t>(static_cast<uint8_t>(v)); };
    switch (a.code) {
        // Outputs 0 to 2 are their own codes, but output 3 sits apart at 37.
        case 1: return In(p, 0, 2) ? code(p) : p == 3 ? code(37) : std::nullopt;
        case 4:
        case 5:
        case 6:
        case 8: return code(a.code);
        case 21: return In(p, 0, 3) ? code(25 + p) : std::nullopt;
        case 28: return In(p, 0, 1) ? code(35 + p) : std::nullopt;
        case 29: return code(38);
        case 30: return In(p, 0, 9) ? code(40 + p) : std::nullopt;
        // Start and stop codes alternate by timer: timer 2 starts with 54 and stops with 55.
        case 33: return In(p, 0, 3) ? code(50 + 2 * p) : std::nullopt;
        case 34: return In(p, 0, 3) ? code(51 + 2 * p) : std::nullopt;
        case 35: return code(39);
        case 36: return In(p, 0, 3) ? code(58 + p) : std::nullopt;
        case 37: return code(69);
        case 38: return In(p, 0, 29) ? code(70 + p) : std::nullopt;
        default: break;
    }
    // API code 21 needs four drive codes, 25 to 28, which is why the shift grows from 4 before it
    // to 7 after it: 20 becomes 24 and 22 becomes 29.
    if (In(a.code, 14, 20)) return code(a.code + 4);
    if (In(a.code, 22, 27)) return code(a.code + 7);
    return std::nullopt;
}

// The inverse of ActionDriveCode. Codes 3, 7 and 62 to 68 are among those that give nothing.
std::optional<Item> ActionFromDriveCode(uint8_t code) {
    const auto item = [](int api, int parameter) {
        return std::optional<Item>(Item{static_cast<int16_t>(api), static_cast<int16_t>(parameter)});
    };
    if (code <= 2) return item(1, code);
    if (code == 37) return item(1, 3);
    if (code == 4 || code == 5 || code == 6 || code == 8) return item(code, 0);
    if (In(code, 18, 24)) return item(code - 4, 0);
    if (In(code, 25, 28)) return item(21, code - 25);
    if (In(code, 29, 34)) return item(code - 7, 0);
    if (In(code, 35, 36)) return item(28, code - 35);
    if (code == 38) return item(29, 0);
    if (code == 39) return item(35, 0);
    if (In(code, 40, 49)) return item(30, code - 40);
    // Even codes start a timer and odd ones stop it; the integer division drops the odd one, so 54
    // and 55 both give timer 2.
    if (In(code, 50, 57)) return item(code % 2 == 0 ? 33 : 34, (code - 50) / 2);
    if (In(code, 58, 61)) return item(36, code - 58);
    if (code == 69) return item(37, 0);
    if (In(code, 70, 99)) return item(38, code - 70);
    return std::nullopt;
}

// Input 3 (53, 0x35) joined by operator 1 with "True" (1) for output 0 (0) gives 0x35010100 when
// enabled and 0x35810100 when disabled.
int16_t EncodeTask(const Task& task, uint32_t* word) {
    const auto c1 = ConditionDriveCode(task.condition1);
    const auto c2 = ConditionDriveCode(task.condition2);
    const auto action = ActionDriveCode(task.action);
    // Everything is checked before the word is written, so a refused task leaves it alone. The
    // operator's limit also keeps it out of its neighbours: 128 shifted by 16 would land on the
    // disabled bit.
    if (!c1 || !c2 || !action || task.op < 0 || task.op > kMaxOperator) return host::kErrDataOutOfRange;
    *word = (static_cast<uint32_t>(*c1) << 24) | (static_cast<uint32_t>(task.op) << 16) |
            (task.enabled ? 0u : kDisabledBit) | (static_cast<uint32_t>(*c2) << 8) | *action;
    return 0;
}

int16_t DecodeTask(uint32_t word, Task* task) {
    // The mask is 7 bits wide to leave out bit 23, which is the disabled flag and not part of the
    // operator.
    const auto op = static_cast<int16_t>((word >> 16) & 0x7F);
    const auto c1 = ConditionFromDriveCode(static_cast<uint8_t>(word >> 24));
    // The cast keeps the low 8 bits, so after the shift only bits 8 to 15 remain.
    const auto c2 = ConditionFromDriveCode(static_cast<uint8_t>(word >> 8));
    const auto action = ActionFromDriveCode(static_cast<uint8_t>(word));
    // Any part without a meaning refuses the whole word and leaves the caller's task as it was.
    if (op > kMaxOperator || !c1 || !c2 || !action) return k7_codes::kErrUndecodable;
    *task = Task{(word & kDisabledBit) == 0, *c1, op, *c2, *action};
    return 0;
}

}  // namespace vm::vorn::k7_plc
