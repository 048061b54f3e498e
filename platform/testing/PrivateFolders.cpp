#include "platform/testing/PrivateFolders.h"

#include <cstdlib>
#include <utility>

namespace vm::testing {

void PointFoldersBelow(const std::filesystem::path& root) {
  const std::pair<const char*, const char*> folders[] = {
      {"VELD_COMMON_APPDATA", "appdata"}, {"VELD_TEMP_DIR", "temp"},
      {"VELD_RUNTIME_DIR", "run"},        {"VELD_HKCU_DIR", "hkcu"},
      {"VELD_HKLM_DIR", "hklm"},          {"VELD_USER_CONFIG_DIR", "config"},
      {"VELD_USER_DATA_DIR", "userdata"},
  };
  for (const auto& [variable, name] : folders) {
    std::filesystem::create_directories(root / name);
    setenv(variable, (root / name).c_str(), 1);
  }
  // The runtime folder holds the sockets of driver and server programs: its owner's alone.
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
}

}  // namespace vm::testing
