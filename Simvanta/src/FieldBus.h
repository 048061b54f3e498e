#pragma once
// The simulated field bus (bus 5): a remote drive at each node that an axis with a remote drive
// addresses (AxisBus 5, AxisNode 0 to 255), with process-data list 0 exchanged on every cycle of
// the running controller, and the drives' own objects reached through the remote-object keyword.
#include <cstdint>

namespace vm::simvanta::bus {

inline constexpr int32_t kBus = 5;
inline constexpr int kNodes = 256;

// Every drive back to power-on (the controller's start and its reset to defaults).
void Reset();
// One bus cycle of `periodS` seconds: the controller's sources go to the drives, the drives take a
// step, and what they send reaches the controller's sinks; node records follow which nodes answer.
void Cycle(float periodS);

// A drive's own object (bus 5 only, else 31; 26 for a node out of range, 22 when no drive is
// there; the drive's own codes for the object).
uint16_t ReadObject(int32_t bus, int32_t node, int32_t index, int32_t subIndex, int32_t* value);
uint16_t WriteObject(int32_t bus, int32_t node, int32_t index, int32_t subIndex, int32_t size, int32_t value);
// The same write by an axis to the drive it addresses, without the axis table's lock (the caller
// may hold it): 31 and 26 as above.
uint16_t WriteAxisDrive(int32_t bus, int32_t node, int32_t index, int32_t subIndex, int32_t size, int32_t value);

}  // namespace vm::simvanta::bus
