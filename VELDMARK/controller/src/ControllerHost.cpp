/*
 * Hands out one process-wide host object: the installed one, or a built-in default that finds data
 * files through the machine settings. The installed pointer is not owned here, so it must outlive
 * its use; installing null brings back the default.
 */
#include "VELDMARK/controller/ControllerHost.h"

#include <atomic>

#include "VELDMARK/core/MachineSettings.h"

namespace veld {

std::optional<std::string> ControllerHost::FindDataFile(const char* name) {
  return GetMachineSettings().FindDataFile(name);
}

namespace controller_host_detail {
ControllerHost& DefaultHost() {
  static ControllerHost host;
  return host;
}
std::atomic<ControllerHost*> g_host{nullptr};
}  // namespace controller_host_detail

ControllerHost& GetControllerHost() {
  ControllerHost* host = controller_host_detail::g_host.load(std::memory_order_acquire);
  return host ? *host : controller_host_detail::DefaultHost();
}

void SetControllerHost(ControllerHost* host) {
  controller_host_detail::g_host.store(host, std::memory_order_release);
}

}  // namespace veld
