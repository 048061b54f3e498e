/*
 * Builds a temporary program folder for the tests, so that registration can be run against chosen
 * files that are absent or that fail, without touching the build itself.
 */
#pragma once
// A program folder of links to the build's components, with some of them replaced or left out.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/HermeticFolders.h"

inline std::filesystem::path FolderOfComponents(const std::vector<std::string>& leftOut, const std::string& failing) {
  namespace fs = std::filesystem;
  const fs::path folder = vm::testing::MakeTempFolder("program folder");
  const fs::path build = fs::path(VELD_REGISTER_PROGRAM).parent_path();
  for (const char* file : {"libVMKCfgCtl.so", "libVornControls.so", "libVornCompiler.so", "zelvane-admin",
                           "VXLServer5500", "veldmark"}) {
    if (std::find(leftOut.begin(), leftOut.end(), file) != leftOut.end()) continue;
    // An empty name matches no file, so nothing is replaced. The script ends with code 3, which
    // tests look for in the message, and needs the execute permission to start.
    if (file == failing) {
      std::ofstream(folder / file) << "#!/bin/sh\nexit 3\n";
      fs::permissions(folder / file, fs::perms::owner_all);
    } else {
      fs::create_symlink(build / file, folder / file);
    }
  }
  return folder;
}
