// The simulated remote drive: its CiA 402 state machine, its modes of operation and its homing.
#include "SimulatedDrive.h"

#include <cmath>

namespace vm::simvanta::bus {

namespace {

// The states are the status word's own bit patterns, which lets statusWord() merge m_state in
// without a table. Quick stop differs from enabled only in bit 0x20, which is clear while the
// quick stop is active.
constexpr uint8_t kNotReady = 0x00, kSwitchOnDisabled = 0x40, kReady = 0x21, kSwitchedOn = 0x23, kEnabled = 0x27,
                  kQuickStop = 0x07, kFault = 0x08;
// Bit 12 depends on the mode: set point acknowledged in mode 1, set point followed in modes 7 and
// -1, home attained in mode 6.
constexpr uint16_t kVoltageEnabled = 0x10, kRemote = 0x200, kTargetReached = 0x400, kModeBit12 = 0x1000;
// Bit 4 of the control word also depends on the mode: it hands over a set point in mode 1 and
// starts and sustains the homing in mode 6.
constexpr uint16_t kNewSetPoint = 0x10, kFaultReset = 0x80;

// Objects of the controller's table the drive exchanges (0x3000 + n).
constexpr int32_t kControlWord = 0x3000, kStatusWord = 0x3001, kModeRequested = 0x3002, kModeDisplay = 0x3003,
                  kPosSetPoint = 0x3004, kPosition = 0x3005, kVelDemand = 0x3006, kVelocity = 0x3007,
                  kAxisMode = 0x3015, kHomingPhase = 0x3016, kTorqueSetPoint = 0x3019, kTorqueDemand = 0x301B,
                  kSpeedLimit = 0x301E, kVelSetPoint = 0x3025, kPosDemand = 0x3028;
constexpr int32_t kFirstAxisObject = 0x3000, kLastAxisObject = 0x302D;

// Its own objects.
constexpr int32_t kStatusObject = 0x6041, kModeDisplayObject = 0x6061, kPositionObject = 0x6064,
                  kHomingMethodObject = 0x6098, kPositionPreset = 0x5024;
constexpr uint16_t kErrSize = 3;
constexpr uint16_t kErrReadOnly = 141;      // "Invalid access to CAN object"
constexpr uint16_t kErrAborted = 176;       // "An SDO transaction has been aborted"
constexpr uint16_t kErrUnknownObject = 189;
constexpr uint16_t kErrSubIndex = 190;

// Homing: the search for the switch and the back-off from it, at the drive's homing speeds.
constexpr float kHomeSpeed = 10000.0f;  // counts per second
// With the speeds here the search takes 2000 / 10000 = 0.2 s and the back-off 200 / 1000 = 0.2 s,
// so a full homing lasts about 0.4 s.
constexpr float kSearchDistance = 2000.0f;
constexpr float kBackoffDistance = 200.0f;
constexpr float kBackoffSpeed = kHomeSpeed / 10.0f;
constexpr int16_t kPhaseSearch = 1, kPhaseBackoff = 2;

constexpr float kHalfRange = 8388608.0f, kFullRange = 16777216.0f;
// Positions live on a 24-bit signed ring, whose whole numbers a float holds exactly. One
// correction is made, so the input may lie at most one full range outside: 8388610 becomes
// -8388606.
float Wrap(float v) {
    if (v >= kHalfRange) return v - kFullRange;
    if (v < -kHalfRange) return v + kFullRange;
    return v;
}

// Mode 0 is not in the list, so a request of 0 leaves the present mode in force.
bool ModeSupported(int32_t mode) { return mode == 1 || mode == 3 || mode == 4 || mode == 6 || mode == 7 || (mode >= -3 && mode <= -1); }

// The methods that take the present position as the home (0: none given).
bool HomeHere(int16_t method) { return method == 0 || method == 35 || method == 37; }
// The methods that search in the positive direction.
bool SearchesForward(int16_t method) {
    switch (method) {
        case 2: case 3: case 4: case 7: case 8: case 9: case 10: case 18: case 19: case 20:
        case 23: case 24: case 25: case 26: case 34: return true;
        default: return false;
    }
}

// Restores the sign of a value sent in fewer than 4 bytes: 0xFB with size 1 becomes -5.
int32_t Extend(int32_t value, int32_t size) {
    if (size == 1) return static_cast<int8_t>(value);
    if (size == 2) return static_cast<int16_t>(value);
    return value;
}

}  // namespace

// Values are only stored here and take effect in the next step(), so the order in which the
// objects of one cycle arrive does not matter.
void SimulatedDrive::take(int32_t object, int32_t value) {
    switch (object) {
        case kControlWord: m_control = static_cast<uint16_t>(value); break;
        case kModeRequested: m_modeRequested = static_cast<int8_t>(value); break;
        case kPosSetPoint: m_posSetPoint = value; break;
        case kVelSetPoint: m_velSetPoint = value; break;
        case kTorqueSetPoint: m_torqueSetPoint = static_cast<int16_t>(value); break;
        case kSpeedLimit:
            // A limit of 0 or less is ignored; travelTo() would otherwise get a step with which it
            // could not reach its target.
            if (value > 0) m_speedLimit = static_cast<float>(value);
            break;
        default: break;  // limits and set points the simulation does not use
    }
}

// At most one state change is made per cycle. From power-on, control word 6 needs two cycles to
// reach ready, and 0x0F then enables in the third.
void SimulatedDrive::stateMachine() {
    const uint16_t cw = m_control;
    // The reset acts on the edge, so a bit that is held does not clear a later fault.
    const bool risingReset = (cw & kFaultReset) != 0 && (m_previousControl & kFaultReset) == 0;
    const bool disableVoltage = (cw & 0x82) == 0;
    // The quick stop bit is active low: this is bit 1 set with bits 2 and 7 clear.
    const bool quickStop = (cw & 0x86) == 2;
    switch (m_state) {
        case kNotReady: m_state = kSwitchOnDisabled; break;
        case kSwitchOnDisabled:
            if ((cw & 0x87) == 6) m_state = kReady;
            break;
        case kReady:
            // 0x0F enables straight from ready, without a cycle in the switched-on state.
            if ((cw & 0x8F) == 0x0F) m_state = kEnabled;
            else if ((cw & 0x8F) == 7) m_state = kSwitchedOn;
            else if (disableVoltage || quickStop) m_state = kSwitchOnDisabled;
            break;
        case kSwitchedOn:
            if ((cw & 0x8F) == 0x0F) m_state = kEnabled;
            else if ((cw & 0x87) == 6) m_state = kReady;
            else if (disableVoltage || quickStop) m_state = kSwitchOnDisabled;
            break;
        case kEnabled:
            if ((cw & 0x8F) == 7) m_state = kSwitchedOn;
            else if ((cw & 0x87) == 6) m_state = kReady;
            else if (disableVoltage) m_state = kSwitchOnDisabled;
            else if (quickStop) m_state = kQuickStop;
            break;
        case kQuickStop:
            if (disableVoltage) m_state = kSwitchOnDisabled;
            else if ((cw & 0x8F) == 0x0F) m_state = kEnabled;
            break;
        case kFault:
            if (risingReset) m_state = kSwitchOnDisabled;
            break;
        default: m_state = kSwitchOnDisabled; break;
    }
    // Leaving the enabled state drops the motion, and the target moves to the present position so
    // that enabling again does not resume the old travel. m_setPointAck stays, so a set point bit
    // still held does not hand over the old set point again.
    if (m_state != kEnabled) {
        m_velocity = 0;
        m_target = m_position;
        m_reached = true;
        m_homingPhase = 0;
    }
    // This runs in every state, so the mode can be chosen before the drive is enabled. Clearing
    // the acknowledgement means that a set point bit already set is taken as new on entering mode
    // 1.
    if (ModeSupported(m_modeRequested) && m_modeRequested != m_mode) {
        m_mode = m_modeRequested;
        m_homingPhase = 0;
        m_homed = false;
        m_setPointAck = false;
        m_target = m_position;
        m_reached = true;
    }
}

void SimulatedDrive::travelTo(float target, float step) {
    // The wrapped difference gives the shorter way round the ring: from 8388000 to -8388000 it is
    // +1216, not -16776000.
    const float d = Wrap(target - m_position);
    // The last stretch lands exactly on the target; a full step would overshoot and swing around
    // it.
    if (std::fabs(d) <= step) {
        m_position = target;
        m_reached = true;
        return;
    }
    m_position = Wrap(m_position + (d > 0 ? step : -step));
    m_reached = false;
}

void SimulatedDrive::startHoming() {
    m_homed = false;
    m_reached = false;
    // Taking the present position as home uses the back-off phase with nothing left to travel, so
    // home() finishes in this same cycle without moving.
    if (HomeHere(m_homingMethod)) {
        m_homingPhase = kPhaseBackoff;
        m_homingLeft = 0;
        return;
    }
    m_homingPhase = kPhaseSearch;
    m_homingLeft = kSearchDistance;
}

void SimulatedDrive::home(float periodS) {
    // Homing starts on the edge, so a bit still set after the home is found does not start it
    // again.
    const bool rising = (m_control & kNewSetPoint) != 0 && (m_previousControl & kNewSetPoint) == 0;
    if (rising) startHoming();
    if ((m_control & kNewSetPoint) == 0 && m_homingPhase != 0) {
        m_homingPhase = 0;  // halted before the home was found
        m_reached = true;
        return;
    }
    if (m_homingPhase == 0) return;
    const float forward = SearchesForward(m_homingMethod) ? 1.0f : -1.0f;
    const float speed = m_homingPhase == kPhaseSearch ? kHomeSpeed : kBackoffSpeed;
    // The step is cut to what remains, which brings m_homingLeft to exactly 0 at the end of a
    // phase.
    const float step = std::fmin(speed * periodS, m_homingLeft);
    const float direction = m_homingPhase == kPhaseSearch ? forward : -forward;
    m_position = Wrap(m_position + direction * step);
    // The velocity is set here because move() returns straight after home(); its own difference
    // would take the jump to position 0 for motion.
    m_velocity = direction * step / periodS;
    m_homingLeft -= step;
    if (m_homingLeft > 0) return;
    if (m_homingPhase == kPhaseSearch) {
        m_homingPhase = kPhaseBackoff;
        m_homingLeft = kBackoffDistance;
        return;
    }
    // The home is found: it becomes position 0.
    m_homingPhase = 0;
    // The drive does not travel here: the place reached is renamed 0, and the target follows so
    // that no move is left over.
    m_position = 0;
    m_target = 0;
    m_velocity = 0;
    m_homed = true;
    m_reached = true;
}

void SimulatedDrive::move(float periodS) {
    const float before = m_position;
    switch (m_mode) {
        case 1: {
            const bool newSetPoint = (m_control & kNewSetPoint) != 0;
            // A set point is taken once for each setting of the bit, and the controller must clear
            // the bit before another is accepted. At 40000 counts per second and 0.001 s the step
            // is 40, so a move of 100 counts takes three cycles: 40, 80, 100.
            if (newSetPoint && !m_setPointAck) {
                m_target = Wrap(static_cast<float>(m_posSetPoint));
                m_setPointAck = true;
            }
            if (!newSetPoint) m_setPointAck = false;
            travelTo(m_target, m_speedLimit * periodS);
            break;
        }
        case 7:
        case -1:
            // In the cyclic position modes the position jumps to the set point each cycle, and the
            // speed limit plays no part.
            m_position = Wrap(static_cast<float>(m_posSetPoint));
            m_target = m_position;
            m_reached = true;
            break;
        case 3:
        case -2:
            // The velocity is integrated over the cycle: 1000 counts per second for 0.001 s adds
            // one count.
            m_position = Wrap(m_position + static_cast<float>(m_velSetPoint) * periodS);
            m_target = m_position;
            m_reached = m_velSetPoint == 0;
            break;
        case 6: home(periodS); return;
        default: break;  // torque modes hold the position
    }
    // The difference is wrapped so that crossing the end of the range does not show as a huge
    // velocity. The period divides here, so it must not be 0.
    m_velocity = Wrap(m_position - before) / periodS;
}

// The state comes first so that a drive enabled in this cycle already moves in it. The previous
// control word is updated last because both the fault reset and the homing start compare against
// it.
void SimulatedDrive::step(float periodS) {
    stateMachine();
    if (m_state == kEnabled) move(periodS);
    m_previousControl = m_control;
}

uint16_t SimulatedDrive::statusWord() const {
    // An enabled drive at rest gives 0x27 + 0x200 + 0x10 + 0x400 = 0x637.
    uint16_t s = static_cast<uint16_t>(m_state | kRemote);
    if (m_state != kNotReady && m_state != kSwitchOnDisabled && m_state != kFault) s |= kVoltageEnabled;
    if (m_reached) s |= kTargetReached;
    const bool enabled = m_state == kEnabled;
    if (enabled && m_mode == 1 && m_setPointAck) s |= kModeBit12;
    if (enabled && (m_mode == 7 || m_mode == -1) && (m_control & kNewSetPoint) != 0) s |= kModeBit12;
    // The enabled state is not required here, so the home stays reported after the drive is
    // disabled, until a new homing or a mode change.
    if (m_mode == 6 && m_homed) s |= kModeBit12;
    return s;
}

bool SimulatedDrive::give(int32_t object, int32_t* value) const {
    switch (object) {
        case kStatusWord: *value = statusWord(); return true;
        case kModeDisplay:
        case kAxisMode: *value = m_mode; return true;
        case kPosition:
        // The fraction is cut toward zero, so positions between -1 and 1 read as 0.
        case kPosDemand: *value = static_cast<int32_t>(m_position); return true;
        case kVelocity:
        case kVelDemand: *value = static_cast<int32_t>(m_velocity); return true;
        case kHomingPhase: *value = m_homingPhase; return true;
        case kTorqueDemand: *value = m_state == kEnabled && (m_mode == 4 || m_mode == -3) ? m_torqueSetPoint : 0; return true;
        default:
            // Every other drive object the controller maps reads 0 (no fault, no error).
            if (object < kFirstAxisObject || object > kLastAxisObject) return false;
            *value = 0;
            return true;
    }
}

uint16_t SimulatedDrive::readObject(int32_t index, int32_t subIndex, int32_t* value) const {
    if (subIndex != 0) return kErrSubIndex;
    switch (index) {
        case kStatusObject: *value = statusWord(); return 0;
        case kModeDisplayObject: *value = m_mode; return 0;
        case kPositionObject:
        case kPositionPreset: *value = static_cast<int32_t>(m_position); return 0;
        case kHomingMethodObject: *value = m_homingMethod; return 0;
        default: return kErrUnknownObject;
    }
}

uint16_t SimulatedDrive::writeObject(int32_t index, int32_t subIndex, int32_t size, int32_t value) {
    // The size is tested before it is used to extend the sign, and the range tests below rely on
    // the extended value.
    if (size != 1 && size != 2 && size != 4) return kErrSize;
    if (subIndex != 0) return kErrSubIndex;
    value = Extend(value, size);
    switch (index) {
        case kHomingMethodObject:
            if (value < -128 || value > 127) return kErrAborted;
            m_homingMethod = static_cast<int16_t>(value);
            return 0;
        case kPositionPreset:
            // The preset must lie within the range that Wrap() keeps.
            if (value < -8388608 || value > 8388607) return kErrAborted;
            // Position and target are set together; with the old target left in place, mode 1
            // would travel back to it.
            m_position = m_target = static_cast<float>(value);
            m_reached = true;
            return 0;
        case kStatusObject:
        case kModeDisplayObject:
        case kPositionObject: return kErrReadOnly;
        default: return kErrUnknownObject;
    }
}

}  // namespace vm::simvanta::bus
