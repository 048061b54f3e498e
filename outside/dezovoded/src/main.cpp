// The import program: DEZOvoded.exe <folder>/VELD.DAV
//
// The import file names the machine it carries:
//   [DAV]      Version=200 (Tandrel checks it before starting this program)
//   [Machine]  Folder=#Name, Type=<control type>, Description=<text>
// The machine folder "<data folder>/#Name/" is made (an existing one is refused), every other
// file of the import folder is copied into it, and its "CtlIdent.ini" declares the machine.
// Exit code 0 on success, 1 on bad input, 2 when the folder cannot be made.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "VELDMARK/core/Folders.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/sys/Files.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: DEZOvoded.exe <import file>\n");
    return 1;
  }
  const fs::path importFile(argv[1]);
  const std::string folderName = vm::profile::GetProfileString(importFile, "Machine", "Folder", "");
  const int type = vm::profile::GetProfileInt(importFile, "Machine", "Type", -1);
  const std::string description = vm::profile::GetProfileString(importFile, "Machine", "Description", "");
  // One folder name directly under the data folder, beginning with '#'.
  if (folderName.size() < 2 || folderName[0] != '#' || folderName.find_first_of("/\\") != std::string::npos ||
      folderName == "#." || folderName == "#.." || type < 0 || type > 5) {
    std::fprintf(stderr, "DEZOvoded: %s names no machine\n", argv[1]);
    return 1;
  }
  const fs::path target = fs::path(GetDataFolder()) / folderName;
  std::error_code error;
  if (!fs::create_directory(target, error) || error) {
    std::fprintf(stderr, "DEZOvoded: cannot make %s\n", target.c_str());
    return 2;
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(importFile.parent_path(), error)) {
    if (!entry.is_regular_file(error) || vm::sys::EqualsNoCase(entry.path().filename().string(), "VELD.DAV")) continue;
    fs::copy_file(entry.path(), target / entry.path().filename(), error);
    if (error) {
      std::fprintf(stderr, "DEZOvoded: cannot copy %s\n", entry.path().c_str());
      return 2;
    }
  }
  const std::string section = "ControlType" + std::to_string(type);
  if (!vm::profile::WriteProfileString(target / "CtlIdent.ini", section, "Description", description)) return 2;
  return 0;
}
