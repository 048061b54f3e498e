/*
 * Checks the golden-file helpers on small case trees built in temporary folders. Failures the
 * helpers are meant to report are caught by EXPECT_NONFATAL_FAILURE, so they count as passes here.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/GoldenCases.h"
#include "platform/testing/HermeticFolders.h"

namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the next statement can already read
// the file.
void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Cases run in name order; a matching file passes, a differing or missing one fails, and the
// update switch rewrites the expected file instead of comparing.
TEST(GoldenCases, ComparesEachCaseAndRewritesOnlyWhenAsked) {
  const fs::path root = vm::testing::MakeTempFolder("golden");
  // Made in reverse name order, so creation order cannot stand in for sorting.
  for (const char* name : {"b-second", "a-first"}) fs::create_directories(root / name);
  Write(root / "a-first" / "expected.txt", "one\n");
  Write(root / "b-second" / "expected.txt", "two\n");
  // A plain file beside the case folders; the count of 2 below shows that it is not taken for a
  // case.
  Write(root / "not-a-case.txt", "");

  std::vector<std::string> seen;
  const int cases = vm::testing::ForEachGoldenCase(root, [&](const fs::path& folder) {
    seen.push_back(folder.filename().string());
    // The folder was pushed just before, so the size is 1 for a-first and 2 for b-second.
    vm::testing::ExpectGoldenFile(folder / "expected.txt", seen.size() == 1 ? "one\n" : "two\n");
  });
  EXPECT_EQ(cases, 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"a-first", "b-second"}));

  EXPECT_NONFATAL_FAILURE(vm::testing::ExpectGoldenFile(root / "a-first" / "expected.txt", "changed\n"),
                          "differs from");
  EXPECT_NONFATAL_FAILURE(vm::testing::ExpectGoldenFile(root / "a-first" / "absent.txt", "x"), "is missing");

  // The switch holds for the whole process, so it is cleared before anything else compares.
  // Meanwhile a differing file is overwritten and an absent one created.
  setenv("VM_UPDATE_GOLDEN", "1", 1);
  vm::testing::ExpectGoldenFile(root / "a-first" / "expected.txt", "changed\n");
  vm::testing::ExpectGoldenFile(root / "a-first" / "absent.txt", "new\n");
  unsetenv("VM_UPDATE_GOLDEN");
  EXPECT_EQ(vm::testing::ReadGoldenFile(root / "a-first" / "expected.txt"), "changed\n");
  EXPECT_EQ(vm::testing::ReadGoldenFile(root / "a-first" / "absent.txt"), "new\n");
}

TEST(GoldenCases, AnEmptyRootFails) {
  const fs::path root = vm::testing::MakeTempFolder("empty");
  // With no case to run, the walk itself must fail, or a wrong path would pass unnoticed.
  EXPECT_NONFATAL_FAILURE(vm::testing::ForEachGoldenCase(root, [](const fs::path&) {}), "no golden case");
}

}  // namespace
