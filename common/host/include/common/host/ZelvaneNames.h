#pragma once
#include <string>
#include <string_view>

namespace vm::host {

// Names of the two system-wide mutexes that keep the traffic of one controller apart between
// processes: the communication server's links and the machine-control program's in-process
// controller library build them from the same controller key, so both exclude each other.
//   ICM channel:    "ZELVANE" + key + "ICM"
//   serial channel: "ZELVANE" + key + "SERIAL"
std::string ZelvaneICMMutexName(std::string_view key);
std::string ZelvaneSerialMutexName(std::string_view key);

}  // namespace vm::host
