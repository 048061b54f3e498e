#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace vm::testing {

// The root of this test process's private folders. Every folder the system would take from the
// user's machine (program data, temporary files, the runtime folder for named objects and sockets,
// both registry roots) is pointed below it through its environment variable before any test runs,
// so tests and the programs they start never touch real folders.
const std::filesystem::path& TestRoot();

// A fresh, empty folder below the test root, unique within the process.
std::filesystem::path MakeTempFolder(const char* hint = "t");

// A fresh folder below the test root that only its owner can write, down from the temporary
// folder: where a test needs files that pass the rule for libraries the system loads, wherever
// the build lies.
std::filesystem::path MakeClosedFolder(const char* hint = "closed");

// Points the runtime folder (named objects, the sockets of driver and server programs) at a fresh
// folder while it lives, and back afterwards. A program a test starts there is its own: never one
// that an earlier test left running, in whatever state that test put it, until it idles out.
class ScopedRuntimeFolder {
public:
  ScopedRuntimeFolder();
  ~ScopedRuntimeFolder();
  ScopedRuntimeFolder(const ScopedRuntimeFolder&) = delete;
  ScopedRuntimeFolder& operator=(const ScopedRuntimeFolder&) = delete;

private:
  std::optional<std::string> m_previous;
};

}  // namespace vm::testing
