#pragma once
// The simulated controller's keywords under random requests (KeywordFuzz.cpp), a mode of the
// random-frame driver.

namespace vm::vxl::fuzz {

// Runs for `seconds` with the programs registered beside the running one, in the private folders
// already set: answers the exit code (0 when both roads still answered at the end).
int RunKeywordFuzz(int seconds, unsigned seed);

}  // namespace vm::vxl::fuzz
