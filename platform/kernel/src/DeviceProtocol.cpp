/*
 * Keeps the registry entries that lead from a device to the program that drives it. An interface
 * class or symbolic name gives a service name, and the service's ImagePath value gives the
 * command, so a caller chains one of the first lookups with DriverCommand. Each class has a key of
 * its own, while symbolic names are values side by side in one key. Both are upper-cased on
 * writing, lookup and removal alike, and dropping that in one place would make entries unfindable.
 */
#include "platform/kernel/DeviceProtocol.h"

#include <cctype>

#include "platform/kernel/ServiceKey.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Folders.h"

namespace vm::kernel {
namespace {

constexpr const char* kDeviceClassesPath = "System\\CurrentControlSet\\Control\\DeviceClasses";
constexpr const char* kSymbolicNamesPath = "System\\CurrentControlSet\\Control\\SymbolicNames";

std::string UpperClass(std::string text) {
  // toupper is undefined for negative values other than EOF, which a plain char above 127 can be,
  // hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::filesystem::path DriverSocketPath(const std::string& service, std::string* error) {
  std::filesystem::path folder = sys::RuntimeSubFolder("kernel", error);
  // An empty path tells the caller that there is no folder; error was handed on to
  // RuntimeSubFolder.
  if (folder.empty()) return {};
  return folder / (service + ".sock");
}

std::string DriverStartLockName(const std::string& service) { return "kernel-start-" + service; }

std::optional<std::string> ServiceForInterfaceClass(const std::string& interfaceClass) {
  auto key = profile::RegKey::Open(profile::Hive::LocalMachine,
                                   std::string(kDeviceClassesPath) + "\\" + UpperClass(interfaceClass));
  if (!key) return std::nullopt;
  return key->GetString("Service");
}

std::optional<std::string> DriverCommand(const std::string& service) {
  auto key = ServiceKey::Open(service);
  if (!key) return std::nullopt;
  return key->QueryString("ImagePath");
}

bool RegisterDriverService(const std::string& service, const std::string& interfaceClass,
                           const std::string& command) {
  profile::RegBatch batch(profile::Hive::LocalMachine);
  auto classKey = profile::RegKey::Create(profile::Hive::LocalMachine,
                                          std::string(kDeviceClassesPath) + "\\" + UpperClass(interfaceClass));
  auto serviceKey =
      profile::RegKey::Create(profile::Hive::LocalMachine, std::string(kServicesKeyPath) + "\\" + service);
  // Commit stands last in the chain, so it is reached only once both keys exist and both values
  // are written.
  return classKey && serviceKey && classKey->SetString("Service", service) &&
         serviceKey->SetString("ImagePath", command) && batch.Commit();
}

bool UnregisterDriverService(const std::string& service, const std::string& interfaceClass) {
  profile::RegBatch batch(profile::Hive::LocalMachine);
  profile::RegKey::DeleteTree(profile::Hive::LocalMachine,
                              std::string(kDeviceClassesPath) + "\\" + UpperClass(interfaceClass));
  const std::string servicePath = std::string(kServicesKeyPath) + "\\" + service;
  if (auto key = profile::RegKey::Open(profile::Hive::LocalMachine, servicePath)) {
    key->DeleteValue("ImagePath");
    // The key goes with its command unless it holds settings of the driver's beside it.
    if (key->Values().empty() && key->SubKeys().empty()) profile::RegKey::Delete(profile::Hive::LocalMachine, servicePath);
  }
  // A service key that is already gone is no failure, since the result is that of the commit
  // alone.
  return batch.Commit();
}

bool RegisterSymbolicName(const std::string& name, const std::string& service) {
  auto key = profile::RegKey::Create(profile::Hive::LocalMachine, kSymbolicNamesPath);
  // An empty name is refused here and in ServiceForSymbolicName, so it never maps to a service.
  return key && !name.empty() && key->SetString(UpperClass(name), service);
}

void UnregisterSymbolicName(const std::string& name) {
  if (auto key = profile::RegKey::Open(profile::Hive::LocalMachine, kSymbolicNamesPath)) key->DeleteValue(UpperClass(name));
}

std::optional<std::string> ServiceForSymbolicName(const std::string& name) {
  auto key = profile::RegKey::Open(profile::Hive::LocalMachine, kSymbolicNamesPath);
  if (!key || name.empty()) return std::nullopt;
  return key->GetString(UpperClass(name));
}

std::string InterfaceClassOfPath(const std::string& path) {
  // The class follows the last '#', as earlier ones separate the parts of the device's name.
  auto hash = path.rfind('#');
  if (hash == std::string::npos) return {};
  std::string tail = path.substr(hash + 1);
  // A braced GUID has 36 + 2 = 38 characters. With "\echo" behind it the tail has 43, tail[38] is
  // the backslash and the tail is cut to 38. With a bare "x" behind it the tail has 39, nothing is
  // cut, and the size check below returns an empty string.
  if (tail.size() > 38 && tail[38] == '\\') tail.resize(38);  // a name inside the device follows
  if (tail.size() != 38 || tail.front() != '{' || tail.back() != '}') return {};
  return tail;
}

}  // namespace vm::kernel
