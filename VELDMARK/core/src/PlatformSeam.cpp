#include "PlatformSeam.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace veld::detail {
namespace {
std::string SeamEnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}
}  // namespace

std::string PlatformProgramFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return SeamEnvOr("VELD_PROGRAM_DIR", ec ? std::string() : exe.parent_path().string());
}

std::string PlatformCommonAppDataFolder() { return SeamEnvOr("VELD_COMMON_APPDATA", ""); }

std::string PlatformTempFolder() { return SeamEnvOr("VELD_TEMP_DIR", SeamEnvOr("TMPDIR", "/tmp")); }

}  // namespace veld::detail
