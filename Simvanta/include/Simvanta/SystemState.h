#pragma once
// The controller-wide state the system keywords keep: the system state (stopped, starting,
// running), the time offset, the comms and net data arrays, the global error output and the
// controllable-axis count, with the index checks the keyword table uses.
#include <cstdint>

namespace vm::simvanta {

inline constexpr uint16_t kTickSimulates = 1;   // hardware simulation on
inline constexpr uint16_t kTickRunning = 2;     // axes and profiler serviced
inline constexpr uint16_t kTickStartWith7 = 4;  // reported back only
inline constexpr uint16_t kTickStartRequested = 8;
inline constexpr int kCommsElements = 99;
inline constexpr int kNetElements = 1000;

namespace system {

// The constructor's step: time offset, arrays, error output, axis counter.
void Initialise();
// The system state write (1 stop, 3 or 7 start).
uint16_t WriteState(uint32_t value);
// Stops the system: the virtual machine's motion and every axis stopped, the state word 1, the
// start flag cleared (so that the tick does not start it again).
void Stop();
// Takes or gives back a controllable-axis slot (3 when the limit is reached; the caller raises
// warning 40006 once it holds no lock of its own).
uint16_t TakeAxisSlot();
void GiveAxisSlot();
int32_t AxisTypeLimit();
// The production data's number of controllable axes, in force at once.
void SetAxisTypeLimit(int32_t limit);

}  // namespace system

}  // namespace vm::simvanta
