#pragma once
// Starting the restart helper when the program ends with a restart request.
#include <string>

#include "VELDMARK/core/AppMutex.h"

namespace veld {

inline constexpr const char* kRestartHelperName = "veldmark-relaunch";

// Starts the helper from the folder of `programPath` with the program path and the application
// mutex name as two separate arguments, without waiting. False with the system's text in *error
// when it cannot be started.
bool StartRestartHelper(const std::string& programPath, std::string* error);

// "Error running Restart Helper App: %s\nYou must manually restart the application."
std::string RestartHelperErrorText(const std::string& reason);

}  // namespace veld
