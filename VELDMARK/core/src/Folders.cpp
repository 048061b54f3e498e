/*
 * Works out the program's folders and offers small directory and file checks. Each folder getter
 * computes its path on the first call, keeps it in a function-local static and returns a reference
 * to it, so later environment changes have no effect. The help, data and logs paths build on one
 * another, with the program folder as the root or the fallback.
 */
#include "VELDMARK/core/Folders.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "PlatformSeam.h"
#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/core/UiPort.h"

namespace veld::detail {
namespace {
std::string WithSeparator(std::string path) {
  AppendBackslash(path);
  return path;
}
}  // namespace
}  // namespace veld::detail

const std::string& GetProgramFolder() {
  static const std::string folder =
      veld::detail::WithSeparator(veld::detail::PlatformProgramFolder());
  return folder;
}

const std::string& GetHelpFolder() {
  static const std::string folder = GetProgramFolder() + "Help/";
  return folder;
}

const std::string& GetDataFolder() {
  static const std::string folder = [] {
    const std::string appData = veld::detail::PlatformCommonAppDataFolder();
    if (appData.empty()) {
      // This runs inside the static's initializer, so the message appears at most once per
      // process.
      veld::MessageBoxRequest request;
      request.text = "Cannot get AppData Folder!";
      request.icon = veld::MbIcon::Error;
      veld::GetUiPort().MessageBox(request);
      return GetProgramFolder() + "VELDMARK/";
    }
    return veld::detail::WithSeparator(appData) + "Dravik/VELDMARK/";
  }();
  return folder;
}

const std::string& GetLogsFolder() {
  static const std::string folder = [] {
    const std::string logs = GetDataFolder() + "Logs/";
    // When the logs directory can't be created, logs go straight into the data folder.
    return CreateDirectoryPath(logs) ? logs : GetDataFolder();
  }();
  return folder;
}

const std::string& GetTempFolder() {
  static const std::string folder = [] {
    const std::string temp = veld::detail::PlatformTempFolder();
    return veld::detail::WithSeparator(temp.empty() ? std::string("/tmp") : temp);
  }();
  return folder;
}

bool DirectoryExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

bool CreateDirectoryIfMissing(const std::string& path) {
  if (DirectoryExists(path)) {
    return true;
  }
  std::error_code ec;
  // Creates just the last component, so the parent must exist. The outcome is checked afterwards,
  // so a directory that another process made in the meantime counts as success.
  std::filesystem::create_directory(path, ec);
  return DirectoryExists(path);
}

bool CreateDirectoryPath(const std::string& path) {
  if (path.empty()) {
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return DirectoryExists(path);
}

bool FileExists(const std::string& path) {
  struct stat info {};
  // A successful stat is enough, so a directory also counts as existing here.
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}
