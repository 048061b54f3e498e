/*
 * Runs the tests, then deletes their root folder unless VELD_KEEP_TEST_DIRS is set, even to an
 * empty value; a failed deletion leaves the exit code alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/testing/HermeticFolders.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const auto root = vm::testing::TestRoot();
  const int result = RUN_ALL_TESTS();
  if (std::getenv("VELD_KEEP_TEST_DIRS") == nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  return result;
}
