/*
 * Works out where the program keeps its data, settings, temporary and runtime files. Most lookups
 * take a VELD_ variable first, exactly as given, then a general variable or fixed default, and
 * read the environment anew on each call. The plain lookups only build a path and touch no disk.
 * The runtime folders and MakePrivateFolder go through EnsurePrivateFolder, which creates the
 * folder and checks its owner and rights.
 */
#include "platform/sys/Folders.h"
#include "platform/sys/PrivateFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace vm::sys {
namespace folders_detail {

// A variable set to an empty string counts as unset, so callers test the result with empty().
std::filesystem::path FromEnv(const char* variable) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value != '\0') {
    return std::filesystem::path(value);
  }
  return {};
}

std::filesystem::path HomeFolder() {
  if (auto home = FromEnv("HOME"); !home.empty()) {
    return home;
  }
  return std::filesystem::path("/tmp");
}

std::filesystem::path XdgFolder(const char* variable, const char* fallbackBelowHome) {
  // A relative value is ignored: XDG_DATA_HOME=data with HOME=/home/u still gives
  // /home/u/.local/share.
  if (auto xdg = FromEnv(variable); !xdg.empty() && xdg.is_absolute()) {
    return xdg;
  }
  return HomeFolder() / fallbackBelowHome;
}

// Creates `folder` 0700 when missing and checks that it is a real folder of ours that group and
// others cannot enter; a folder of ours with wider rights is tightened.
bool EnsurePrivateFolder(const std::filesystem::path& folder, std::string* error) {
  std::error_code ec;
  // The result is dropped on purpose: if a parent is missing after this, the mkdir below fails and
  // reports it.
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "cannot create " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link to a folder fails S_ISDIR here. This matters
  // because mkdir's EEXIST says only that something has the name.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = folder.string() + " is not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    if (error) *error = folder.string() + " belongs to another user";
    return false;
  }
  // Rights 0755 & 077 leave 055, so the folder is set to 0700; rights 0700 leave 0 and need no
  // chmod.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    if (error) *error = "cannot restrict " + folder.string();
    return false;
  }
  return true;
}

}  // namespace folders_detail

using folders_detail::FromEnv;

bool MakePrivateFolder(const std::filesystem::path& folder, std::string* error) {
  return folders_detail::EnsurePrivateFolder(folder, error);
}

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

std::filesystem::path ProgramFolder() {
  if (auto dir = FromEnv("VELD_PROGRAM_DIR"); !dir.empty()) {
    return dir;
  }
  return ExecutablePath().parent_path();
}

std::filesystem::path CommonAppDataFolder() {
  if (auto dir = FromEnv("VELD_COMMON_APPDATA"); !dir.empty()) {
    return dir;
  }
  return folders_detail::XdgFolder("XDG_DATA_HOME", ".local/share") / "veldmark";
}

std::filesystem::path TempFolder() {
  if (auto dir = FromEnv("VELD_TEMP_DIR"); !dir.empty()) {
    return dir;
  }
  if (auto dir = FromEnv("TMPDIR"); !dir.empty()) {
    return dir;
  }
  return "/tmp";
}

std::filesystem::path UserConfigFolder() {
  if (auto dir = FromEnv("VELD_USER_CONFIG_DIR"); !dir.empty()) {
    return dir;
  }
  return folders_detail::XdgFolder("XDG_CONFIG_HOME", ".config") / "veldmark";
}

std::filesystem::path HkcuFolder() {
  if (auto dir = FromEnv("VELD_HKCU_DIR"); !dir.empty()) {
    return dir;
  }
  return UserConfigFolder() / "registry";
}

// Without its own variable this follows CommonAppDataFolder, so VELD_COMMON_APPDATA=/srv/v moves
// it to /srv/v/registry.
std::filesystem::path HklmFolder() {
  if (auto dir = FromEnv("VELD_HKLM_DIR"); !dir.empty()) {
    return dir;
  }
  return CommonAppDataFolder() / "registry";
}

std::filesystem::path UserDataFolder() {
  if (auto dir = FromEnv("VELD_USER_DATA_DIR"); !dir.empty()) {
    return dir;
  }
  return folders_detail::XdgFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path RuntimeFolder(std::string* error) {
  std::filesystem::path folder = FromEnv("VELD_RUNTIME_DIR");
  if (folder.empty()) {
    if (auto xdg = FromEnv("XDG_RUNTIME_DIR"); !xdg.empty() && xdg.is_absolute()) {
      folder = xdg / "veldmark";
    } else {
      // The effective user id keeps users apart in the shared /tmp: id 1000 gets
      // /tmp/veldmark-1000.
      folder = std::filesystem::path("/tmp") / ("veldmark-" + std::to_string(::geteuid()));
    }
  }
  if (!folders_detail::EnsurePrivateFolder(folder, error)) {
    return {};
  }
  return folder;
}

// The root is made and checked first, because EnsurePrivateFolder checks only the last folder of a
// path. `name` must be relative: joining an absolute path would discard the root.
std::filesystem::path RuntimeSubFolder(const char* name, std::string* error) {
  auto root = RuntimeFolder(error);
  if (root.empty()) {
    return {};
  }
  auto folder = root / name;
  if (!folders_detail::EnsurePrivateFolder(folder, error)) {
    return {};
  }
  return folder;
}

}  // namespace vm::sys
