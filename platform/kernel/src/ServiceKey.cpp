/*
 * Reads a service's values from the machine hive. The object holds only a path and each query
 * opens the key afresh, so a key deleted after Open gives nullopt.
 */
#include "platform/kernel/ServiceKey.h"

#include "platform/profile/Registry.h"

namespace vm::kernel {

std::optional<ServiceKey> ServiceKey::Open(const std::string& service) {
  std::string path = std::string(kServicesKeyPath) + "\\" + service;
  if (!profile::RegKey::Exists(profile::Hive::LocalMachine, path)) return std::nullopt;
  return ServiceKey(path);
}

// Builds the name without checking that the key exists: "Probe" gives
// "\Registry\Machine\System\CurrentControlSet\Services\Probe".
std::string ServiceKey::KernelPath(const std::string& service) {
  return std::string("\\Registry\\Machine\\") + kServicesKeyPath + "\\" + service;
}

std::optional<uint32_t> ServiceKey::QueryULong(const std::string& name) const {
  auto key = profile::RegKey::Open(profile::Hive::LocalMachine, path_);
  if (!key) return std::nullopt;
  return key->GetDword(name);
}

std::optional<std::string> ServiceKey::QueryString(const std::string& name) const {
  auto key = profile::RegKey::Open(profile::Hive::LocalMachine, path_);
  if (!key) return std::nullopt;
  return key->GetString(name);
}

}  // namespace vm::kernel
