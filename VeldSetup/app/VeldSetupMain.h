#pragma once
// The whole setup program below its entry point, so that a test can run it in its own process.
#include <string>
#include <vector>

// Installs the program's windows and pictures, runs the start-up and the sheet, and answers the
// exit code (0 when the sheet was shown, 1 when start-up stopped).
int RunVeldSetup(const std::vector<std::string>& args);
