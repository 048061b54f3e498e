#pragma once
// A remote drive on the simulated field bus: a CiA 402 drive that takes the process data the
// controller transmits (control word, mode, set points), runs its state machine and its motion
// once per bus cycle, and gives back what the controller maps for reception (status word, mode
// display, position, velocity, homing phase). Its objects 0x6098 (homing method) and 0x5024
// (position preset) are reached through the remote-object keyword.
#include <cstdint>

namespace vm::simvanta::bus {

class SimulatedDrive {
public:
    // Back to power-on: not ready to switch on, no mode, at position 0.
    void reset() { *this = SimulatedDrive{}; }

    // A value the controller transmitted to the drive (object 0x3000 + n).
    void take(int32_t object, int32_t value);
    // One bus cycle of `periodS` seconds: the state machine, then the motion of the mode shown.
    void step(float periodS);
    // The value the drive sends for a controller object; false for an object it does not carry.
    bool give(int32_t object, int32_t* value) const;

    // Its own objects: 0 or the abort code of the access.
    uint16_t readObject(int32_t index, int32_t subIndex, int32_t* value) const;
    uint16_t writeObject(int32_t index, int32_t subIndex, int32_t size, int32_t value);

    uint16_t statusWord() const;
    int16_t homingPhase() const { return m_homingPhase; }

private:
    void stateMachine();
    void move(float periodS);
    void home(float periodS);
    void startHoming();
    void travelTo(float target, float step);

    uint16_t m_control = 0, m_previousControl = 0;
    uint8_t m_state = 0;  // the status word's state bits (0x40, 0x21, 0x23, 0x27, 0x07, 0x08)
    int8_t m_modeRequested = 0, m_mode = 0;
    int32_t m_posSetPoint = 0, m_velSetPoint = 0, m_torqueSetPoint = 0;
    float m_speedLimit = 40000.0f;  // counts per second (the first drive limit word)
    float m_position = 0, m_velocity = 0, m_target = 0;
    bool m_reached = true;
    bool m_setPointAck = false;
    int16_t m_homingMethod = 0;
    int16_t m_homingPhase = 0;  // 0 idle, 1 searching, 2 backing off
    float m_homingLeft = 0;     // counts still to travel in the phase
    bool m_homed = false;
};

}  // namespace vm::simvanta::bus
