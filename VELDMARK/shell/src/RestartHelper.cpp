/*
 * Starts the helper program from the folder of programPath, handing it that path and the mutex
 * name, and words the message to show when the start fails.
 */
#include "VELDMARK/shell/RestartHelper.h"

#include <filesystem>

#include "platform/sys/Process.h"

namespace veld {

bool StartRestartHelper(const std::string& programPath, std::string* error) {
  const std::filesystem::path helper = std::filesystem::path(programPath).parent_path() / kRestartHelperName;
  return vm::sys::Process::Start(helper, {programPath, kAppMutexName}, error).has_value();
}

std::string RestartHelperErrorText(const std::string& reason) {
  return "Error running Restart Helper App: " + reason + "\nYou must manually restart the application.";
}

}  // namespace veld
