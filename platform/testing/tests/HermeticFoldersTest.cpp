/*
 * Checks that the folder overrides in the environment name existing folders below the test root,
 * and that temporary folders are new each time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing/HermeticFolders.h"

namespace {

TEST(HermeticFolders, EveryOverrideLiesBelowThePrivateRoot) {
  const std::string root = vm::testing::TestRoot().string();
  for (const char* variable : {"VELD_COMMON_APPDATA", "VELD_TEMP_DIR", "VELD_RUNTIME_DIR",
                               "VELD_HKCU_DIR", "VELD_HKLM_DIR", "VELD_USER_CONFIG_DIR",
                               "VELD_USER_DATA_DIR"}) {
    const char* value = std::getenv(variable);
    // Stops the test here, since building a string from null below would be undefined.
    ASSERT_NE(value, nullptr) << variable;
    // Searching backwards from position 0 can match only at the start, so 0 means the value begins
    // with root.
    EXPECT_EQ(std::string(value).rfind(root, 0), 0u) << variable << " = " << value;
    EXPECT_TRUE(std::filesystem::is_directory(value)) << variable;
  }
}

TEST(HermeticFolders, TempFoldersAreFreshAndDistinct) {
  const auto a = vm::testing::MakeTempFolder();
  const auto b = vm::testing::MakeTempFolder();
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::filesystem::is_empty(a));
}

}  // namespace
