#pragma once
// Golden tests: a folder per case holding an input and the reviewed outputs expected from it. One
// table-driven test walks the case folders and compares what the code produces with the files.
//
// Setting VM_UPDATE_GOLDEN=1 (the one switch for every golden test of the project) rewrites the
// expected files with what the code produces instead of comparing; the changed files are then
// reviewed like code before they are committed.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vm::testing {

// True when VM_UPDATE_GOLDEN is set: expected files are written, not compared.
bool UpdatingGolden();

// Runs `run` for every sub-folder of `root`, in name order, with the folder's name in the trace of
// every failure inside it. Fails the test when there is no case at all (an empty or mistyped root).
// Returns the number of cases.
int ForEachGoldenCase(const std::filesystem::path& root,
                      const std::function<void(const std::filesystem::path& caseFolder)>& run);

// Compares `actual` with the content of `expected` byte for byte (a missing file fails), or, when
// updating, writes `actual` to `expected`.
void ExpectGoldenFile(const std::filesystem::path& expected, std::string_view actual);

// The whole content of a file read as bytes; empty when it cannot be read.
std::string ReadGoldenFile(const std::filesystem::path& file);

}  // namespace vm::testing
