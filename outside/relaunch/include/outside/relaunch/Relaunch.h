#pragma once
// The restart helper: waits until the program that asked for a restart has let go of its
// single-instance mutex, then starts that program again (argument vector, no shell).
#include <cstdint>
#include <string>

namespace vm::relaunch {

// How long the helper waits for the old instance to end.
inline constexpr std::uint32_t kWaitForExitMs = 60000;

// 0 when the program was started; otherwise a nonzero code with the reason in *error.
int RelaunchAfterExit(const std::string& program, const std::string& mutexName,
                      std::uint32_t waitMs, std::string* error);

}  // namespace vm::relaunch
