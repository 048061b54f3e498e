#pragma once
// The platform folders the helpers start from.
#include <string>

namespace veld::detail {
// Each without a trailing separator; empty when the platform cannot give it.
std::string PlatformProgramFolder();
std::string PlatformCommonAppDataFolder();
std::string PlatformTempFolder();
}  // namespace veld::detail
