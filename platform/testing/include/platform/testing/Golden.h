#pragma once
// Golden folders for whole behaviours: each case is a folder under a root holding its input and
// its reviewed expected output. One loop runs every case and compares; with the environment
// variable VM_UPDATE_GOLDEN set it rewrites the expected files instead, and the diff is then
// reviewed like code.
#include <filesystem>
#include <functional>
#include <string>

namespace vm::testing {

// Reads a whole file ("" when it cannot be read).
std::string ReadTextFile(const std::filesystem::path& path);

// For every case folder under root, in name order: `produce` gives the actual output, which is
// compared (EXPECT_EQ, naming the folder) with the folder's file `expectedName`. Returns the
// number of cases; a test checks that it is above 0.
int ExpectGoldenCases(const std::filesystem::path& root, const std::string& expectedName,
                      const std::function<std::string(const std::filesystem::path&)>& produce);

}  // namespace vm::testing
