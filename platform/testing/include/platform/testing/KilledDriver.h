#pragma once
// A driver program that dies and one started again by hand, for tests of how its callers find the
// new one: the program serving a driver service killed, and a program started that serves it.
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/kernel/DeviceProtocol.h"
#include "platform/sys/Process.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/StoppedDriver.h"

namespace vm::testing {

// Kills the program that serves the driver service now, when one does, and waits until none
// does; then removes the socket that a killed program leaves behind, so that the next program
// found is one started after. False when the program did not go.
inline bool KillServingDriver(const std::string& service) {
  if (const std::optional<pid_t> serving = ServingProcess(service)) {
    if (::kill(*serving, SIGKILL) != 0 || !Eventually([&] { return !ServingProcess(service); })) return false;
  }
  std::error_code ignored;
  std::filesystem::remove(vm::kernel::DriverSocketPath(service), ignored);
  return true;
}

// Starts the driver program with `arguments`, as an operator would by hand, and waits until a
// program serves the service; nothing when it could not be started or none came to serve it.
inline std::optional<vm::sys::Process> StartServingDriver(const std::string& service,
                                                          const std::filesystem::path& program,
                                                          const std::vector<std::string>& arguments) {
  std::optional<vm::sys::Process> started = vm::sys::Process::Start(program, arguments);
  if (started && !Eventually([&] { return ServingProcess(service).has_value(); })) {
    started->Kill();
    started->Wait();
    return std::nullopt;
  }
  return started;
}

}  // namespace vm::testing
