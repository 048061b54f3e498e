#include "VELDMARK/controller/CTVXServices.h"

#include <atomic>
#include <cstring>

#include "VELDMARK/controller/CTVXWrapperV5.h"

namespace veld {

namespace ctvx_detail {
std::atomic<bool (*)()> g_tavrixDriverProbe{nullptr};
}  // namespace ctvx_detail

DriverState CTVXServices::QueryDriver(const char* name) {
  // The older card drivers do not exist on this system.
  if (name == nullptr || std::strcmp(name, "TavrixPci") != 0) return DriverState::kAbsent;
  bool (*answers)() = ctvx_detail::g_tavrixDriverProbe.load();
  if (answers == nullptr) return DriverState::kAbsent;
  return answers() ? DriverState::kRunning : DriverState::kAbsent;
}

int CTVXServices::ProbeCardGeneration() { return CTVXWrapperV5::ProbePCICardType(0); }

std::unique_ptr<ITVXWrapper> CTVXServices::CreateControlWrapper() {
  return std::make_unique<CTVXWrapperV5>();
}

CTVXServices& GetDefaultCTVXServices() {
  static CTVXServices services;
  return services;
}

void SetTavrixDriverProbe(bool (*answers)()) { ctvx_detail::g_tavrixDriverProbe.store(answers); }

}  // namespace veld
