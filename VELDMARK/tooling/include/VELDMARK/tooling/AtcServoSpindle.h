#pragma once
// The servo spindle's set-up steps that the changers' service dialogs share: homing it in the
// core's set-up mode, turning it to its zero and taking its position as the new zero (the home
// offset). Only with the real controller and a spindle that uses an axis.
#include <cstdint>

namespace veld {

struct CtlCore;
struct ServoSpindleSettings;

// The core's spindle flag that says the spindle is homed.
inline constexpr std::uint32_t kSpindleFlagHomed = 0x40000;

// The servo spindle's settings, null without the real controller or a servo spindle.
ServoSpindleSettings* AtcServoSpindle(CtlCore* core);
// Switches the core to set-up mode once (`modeTaken` remembers it), homes the spindle (again,
// when `rehome`) and turns it to its zero; true when the spindle is homed.
bool AtcHomeServoSpindle(CtlCore* core, bool rehome, std::int32_t& modeTaken);
// Adds the spindle's angle now (a fraction of a turn) to its home offset; false when the angle
// cannot be read.
bool AtcAddAngleToHomeOffset(CtlCore* core);

}  // namespace veld
