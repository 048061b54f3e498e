#pragma once
// Where tests leave the window pictures they save: into $VM_UI_PICTURE_DIR when it is set, for a
// reviewer to look at, otherwise into a temporary folder of the test.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/testing/HermeticFolders.h"

namespace vm::ui::testing {

// The reviewer's folder, or an empty path when none is asked for.
inline std::filesystem::path ReviewPictureFolder() {
  const char* out = std::getenv("VM_UI_PICTURE_DIR");
  return out != nullptr && *out != '\0' ? std::filesystem::path(out) : std::filesystem::path();
}

// The folder to save pictures into; it exists.
inline std::string PictureFolder() {
  std::filesystem::path folder = ReviewPictureFolder();
  if (folder.empty()) folder = vm::testing::MakeTempFolder("pictures");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder.string();
}

// Copies a picture saved elsewhere into the reviewer's folder under `name`, when one is asked for.
inline void CopyForReview(const std::filesystem::path& png, const std::string& name) {
  const std::filesystem::path folder = ReviewPictureFolder();
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::copy_file(png, folder / name, std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace vm::ui::testing
