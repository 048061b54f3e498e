#pragma once
// The older driver's stand-in program registered as the driver's service for a test: it serves
// the given cards ("pci:0,isa:300", with more of its options after them) under the given device
// names. The first opener of a name starts the program, which ends on its own once no handle has
// been open for 400 ms. The destructor takes the registrations back.
#include <string>
#include <vector>

#include "oldercard/OlderDriverInterface.h"
#include "platform/kernel/DeviceProtocol.h"

namespace oldercard::testing {

class OlderDriverService {
 public:
  OlderDriverService(const std::string& program, const std::string& cards, std::vector<std::string> names,
                     const std::string& options = {})
      : m_names(std::move(names)) {
    m_registered = vm::kernel::RegisterDriverService(
        olderdriver::kServiceName, olderdriver::kInterfaceClass,
        "\"" + program + "\" --idle-ms 400 --cards " + cards + (options.empty() ? "" : " " + options));
    for (const std::string& name : m_names)
      m_registered = vm::kernel::RegisterSymbolicName(name, olderdriver::kServiceName) && m_registered;
  }
  ~OlderDriverService() {
    for (const std::string& name : m_names) vm::kernel::UnregisterSymbolicName(name);
    vm::kernel::UnregisterDriverService(olderdriver::kServiceName, olderdriver::kInterfaceClass);
  }
  OlderDriverService(const OlderDriverService&) = delete;
  OlderDriverService& operator=(const OlderDriverService&) = delete;

  // True when the service and every name were written.
  bool Registered() const { return m_registered; }

 private:
  std::vector<std::string> m_names;
  bool m_registered = false;
};

}  // namespace oldercard::testing
