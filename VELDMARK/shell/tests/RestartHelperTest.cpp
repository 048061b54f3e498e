/*
 * Checks that a restart helper that cannot be started gives false and an error text, and that the
 * operator's message places such a text between its fixed wording.
 */
#include "VELDMARK/shell/RestartHelper.h"

#include <gtest/gtest.h>

#include "platform/testing/HermeticFolders.h"

namespace veld {
namespace {

TEST(RestartHelperTest, MissingHelperGivesTheManualRestartMessage) {
  const auto folder = vm::testing::MakeTempFolder();
  std::string error;
  EXPECT_FALSE(StartRestartHelper((folder / "veldmark").string(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(RestartHelperErrorText("No such file or directory"),
            "Error running Restart Helper App: No such file or directory\nYou must manually restart the application.");
}

}  // namespace
}  // namespace veld
