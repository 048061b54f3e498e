/*
 * Runs a callback on each case folder and compares its output with stored files, or writes those
 * files when VM_UPDATE_GOLDEN is set. A root that is unreadable or has no cases is a test failure.
 */
#include "platform/testing/GoldenCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace vm::testing {

namespace fs = std::filesystem;

// Only the presence of the variable counts, so a value of 0 also turns updating on.
bool UpdatingGolden() { return std::getenv("VM_UPDATE_GOLDEN") != nullptr; }

int ForEachGoldenCase(const fs::path& root, const std::function<void(const fs::path&)>& run) {
  std::vector<fs::path> cases;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
    if (entry.is_directory()) cases.push_back(entry.path());
  }
  EXPECT_FALSE(error) << root << ": " << error.message();
  // Directory order is unspecified; sorting gives the same order on each run.
  std::sort(cases.begin(), cases.end());
  for (const fs::path& folder : cases) {
    SCOPED_TRACE("golden case " + folder.filename().string());
    run(folder);
  }
  EXPECT_GT(cases.size(), 0u) << "no golden case below " << root;
  return static_cast<int>(cases.size());
}

std::string ReadGoldenFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void ExpectGoldenFile(const fs::path& expected, std::string_view actual) {
  if (UpdatingGolden()) {
    std::ofstream out(expected, std::ios::binary | std::ios::trunc);
    out.write(actual.data(), static_cast<std::streamsize>(actual.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << expected;
    return;
  }
  // A missing file would read as an empty text and so match an empty output, which is why it is
  // reported separately.
  if (!fs::exists(expected)) {
    ADD_FAILURE() << expected << " is missing (VM_UPDATE_GOLDEN=1 writes it)";
    return;
  }
  EXPECT_EQ(std::string(actual), ReadGoldenFile(expected)) << "differs from " << expected;
}

}  // namespace vm::testing
