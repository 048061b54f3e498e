#pragma once
// The driver's service key, read from the registry store:
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\<service>.
#include <cstdint>
#include <optional>
#include <string>

namespace vm::kernel {

inline constexpr const char* kServicesKeyPath = "System\\CurrentControlSet\\Services";

class ServiceKey {
 public:
  // The key for reading; nullopt when it does not exist.
  static std::optional<ServiceKey> Open(const std::string& service);
  // The full path as the kernel names it: "\Registry\Machine\System\CurrentControlSet\Services\<service>".
  static std::string KernelPath(const std::string& service);

  // A 32-bit value; nullopt when missing or not a 32-bit value.
  std::optional<uint32_t> QueryULong(const std::string& name) const;
  std::optional<std::string> QueryString(const std::string& name) const;

 private:
  explicit ServiceKey(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace vm::kernel
