#include "outside/relaunch/Relaunch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/testing/HermeticFolders.h"

namespace vm::relaunch {
namespace {

TEST(RelaunchTest, StartsTheProgramOnceTheMutexIsFree) {
  const auto folder = vm::testing::MakeTempFolder();
  const auto marker = folder / "started";
  // A program path with a blank and a quote stays one argument: no shell reparses it.
  const auto script = folder / "my \"prog\" here";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::string error;
  ASSERT_EQ(RelaunchAfterExit(script.string(), "RelaunchTestMutex", 0, &error), 0) << error;
  // The helper does not wait for the program it starts: poll for its mark.
  for (int i = 0; i < 1000 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(RelaunchTest, ErrorsAreReported) {
  std::string error;
  EXPECT_EQ(RelaunchAfterExit("", "RelaunchTestMutex", 0, &error), 2);
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_EQ(RelaunchAfterExit("/nonexistent/veldmark", "RelaunchTestMutex", 0, &error), 5);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vm::relaunch
