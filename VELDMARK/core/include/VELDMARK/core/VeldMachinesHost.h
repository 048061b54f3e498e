#pragma once
// VELDMARK's host of the machine-folder model (common/machines): the data folder, the application
// profile and machine settings, the core's machine, the message boxes of the UI port, the
// interpreter's expression evaluators and the program's resources. VELDMARK, VeldSetup and
// Tandrel install it at their start, as they install their UI port, and so does every test that
// runs the model in them: each holds a ScopedVeldMachinesHost while it runs. (The target
// veld_machines links it.)
#include "common/machines/MachinesHost.h"

namespace veld {

// The host; one for the process.
CMachinesHost& GetVeldMachinesHost();

// Installs the host for its lifetime, and puts back the host installed before it (none, at a
// program's start).
class ScopedVeldMachinesHost {
 public:
  ScopedVeldMachinesHost() : previous_(SetMachinesHost(&GetVeldMachinesHost())) {}
  ~ScopedVeldMachinesHost() { SetMachinesHost(previous_); }
  ScopedVeldMachinesHost(const ScopedVeldMachinesHost&) = delete;
  ScopedVeldMachinesHost& operator=(const ScopedVeldMachinesHost&) = delete;

 private:
  CMachinesHost* previous_;
};

}  // namespace veld
