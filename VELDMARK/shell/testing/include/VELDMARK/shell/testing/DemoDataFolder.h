#pragma once
// The demonstration data folder as the build ships it (VELDMARK/shell/DemoData.cmake), laid out
// afresh into a test's own folder: the tests of every program start on exactly what a fresh
// installation has.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/sys/Process.h"

namespace veld::testing {

// Lays out the shipped data folder below `root` (the common application-data folder: the data
// folder is `root`/Dravik/VELDMARK); files already there are kept.
inline ::testing::AssertionResult LayOutShippedDemoData(const std::filesystem::path& root) {
  // The script runs in the folder (the test's current folder may be gone, which cmake refuses).
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  const std::filesystem::path before = std::filesystem::current_path(ec);
  std::filesystem::current_path(root, ec);
  struct Back {
    std::filesystem::path folder;
    ~Back() {
      std::error_code ignored;
      if (!folder.empty()) std::filesystem::current_path(folder, ignored);
    }
  } back{before};
  std::string error;
  const auto code = vm::sys::RunProcess(VELD_CMAKE_COMMAND,
                                        {"-DVELD_SOURCE_DIR=" VELD_SOURCE_DIR, "-DVELD_DEMO_DEST=" + root.string(), "-P",
                                         VELD_SOURCE_DIR "/VELDMARK/shell/DemoData.cmake"},
                                        &error);
  if (!code) return ::testing::AssertionFailure() << "cmake could not be started: " << error;
  if (*code != 0) return ::testing::AssertionFailure() << "the layout script ended with " << *code;
  return ::testing::AssertionSuccess();
}

}  // namespace veld::testing
