/*
 * Holds the one process-wide host pointer that the machine code calls through; a host must be
 * installed before first use, because fetching a null one aborts.
 */
#include "common/machines/MachinesHost.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<CMachinesHost*> g_machinesHost{nullptr};

}  // namespace

CMachinesHost& GetMachinesHost() {
  CMachinesHost* host = g_machinesHost.load(std::memory_order_acquire);
  if (host == nullptr) {
    std::fprintf(stderr, "The machine folders are used with no host installed (SetMachinesHost).\n");
    std::abort();
  }
  return *host;
}

CMachinesHost* SetMachinesHost(CMachinesHost* host) {
  return g_machinesHost.exchange(host, std::memory_order_acq_rel);
}
