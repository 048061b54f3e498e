#pragma once
// Where the system keeps its files. Every folder the system takes from the machine can be pointed
// elsewhere through an environment variable, so tests and demonstrations never touch a user's
// real folders:
//   VELD_PROGRAM_DIR      program folder (default: the folder of the running executable)
//   VELD_COMMON_APPDATA   machine-wide application data folder
//                         (default: $XDG_DATA_HOME or ~/.local/share, followed by "veldmark")
//   VELD_TEMP_DIR         temporary folder (default: $TMPDIR, else /tmp)
//   VELD_RUNTIME_DIR      per-user runtime folder for named objects and sockets
//                         (default: $XDG_RUNTIME_DIR/veldmark, else /tmp/veldmark-<uid>)
//   VELD_USER_CONFIG_DIR  the user's configuration folder
//                         (default: $XDG_CONFIG_HOME or ~/.config, followed by "veldmark")
//   VELD_HKCU_DIR         root of the per-user registry store (default: user config + "registry")
//   VELD_HKLM_DIR         root of the per-machine registry store (default: app data + "registry")
//   VELD_USER_DATA_DIR    the user's data folder of the desktop, where its application entries
//                         and file types live (default: $XDG_DATA_HOME or ~/.local/share)
// Folders are returned without a trailing separator; the variables are read on every call.
#include <filesystem>
#include <string>

namespace vm::sys {

std::filesystem::path ExecutablePath();
std::filesystem::path ProgramFolder();
std::filesystem::path CommonAppDataFolder();
std::filesystem::path TempFolder();
std::filesystem::path UserConfigFolder();
std::filesystem::path HkcuFolder();
std::filesystem::path HklmFolder();
std::filesystem::path UserDataFolder();

// The per-user runtime folder, created 0700 when missing. It must belong to the calling user and
// be closed to group and others; a folder that is not is tightened when ours and refused otherwise
// (empty path, reason in *error). Named mutexes and sockets live below it.
std::filesystem::path RuntimeFolder(std::string* error = nullptr);

// A sub-folder of the runtime folder (created 0700), empty path on failure.
std::filesystem::path RuntimeSubFolder(const char* name, std::string* error = nullptr);

}  // namespace vm::sys
