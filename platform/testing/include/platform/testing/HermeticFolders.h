#pragma once
#include <filesystem>

namespace vm::testing {

// The root of this test process's private folders. Every folder the system would take from the
// user's machine (program data, temporary files, the runtime folder for named objects and sockets,
// both registry roots) is pointed below it through its environment variable before any test runs,
// so tests and the programs they start never touch real folders.
const std::filesystem::path& TestRoot();

// A fresh, empty folder below the test root, unique within the process.
std::filesystem::path MakeTempFolder(const char* hint = "t");

}  // namespace vm::testing
