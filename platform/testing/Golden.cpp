/*
 * Compares produced text with a stored file in each case folder. With VM_UPDATE_GOLDEN set, the
 * stored file is first written from the produced text.
 */
#include "platform/testing/Golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace vm::testing {

// Binary mode keeps line ends as stored. A file that cannot be opened gives an empty text.
std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int ExpectGoldenCases(const std::filesystem::path& root, const std::string& expectedName,
                      const std::function<std::string(const std::filesystem::path&)>& produce) {
  const bool update = std::getenv("VM_UPDATE_GOLDEN") != nullptr;
  std::vector<std::filesystem::path> cases;
  std::error_code error;
  // A root that cannot be read ends the loop without throwing; the caller sees it as a count of 0.
  for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
    if (entry.is_directory()) cases.push_back(entry.path());
  }
  std::sort(cases.begin(), cases.end());
  for (const std::filesystem::path& folder : cases) {
    const std::string actual = produce(folder);
    const std::filesystem::path expected = folder / expectedName;
    if (update) std::ofstream(expected, std::ios::binary) << actual;
    EXPECT_EQ(actual, ReadTextFile(expected)) << folder.filename();
  }
  return static_cast<int>(cases.size());
}

}  // namespace vm::testing
