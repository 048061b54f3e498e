/*
 * Forwards each folder request to the platform layer and converts the path it returns to a string.
 */
#include "PlatformSeam.h"

#include "platform/sys/Folders.h"

namespace veld::detail {

std::string PlatformProgramFolder() { return vm::sys::ProgramFolder().string(); }

std::string PlatformCommonAppDataFolder() { return vm::sys::CommonAppDataFolder().string(); }

std::string PlatformTempFolder() { return vm::sys::TempFolder().string(); }

}  // namespace veld::detail
