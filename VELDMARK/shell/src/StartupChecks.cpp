#include "VELDMARK/shell/StartupChecks.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/ProgramArgs.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/sys/Files.h"
#include "platform/sys/Process.h"

namespace startup_detail {

constexpr const char* kMsgMissingFolder =
    "Required directory '%s' does not exist.  Please reinstall the software.";
constexpr const char* kMsgNoPermission =
    "You do not have the necessary permissions for directory '%s'.  Please reinstall the software.";
constexpr long kEFail = static_cast<long>(0x80004005L);

void TellFolder(const char* format, const std::string& folder) {
  std::string text = format;
  const auto at = text.find("%s");
  text.replace(at, 2, folder);
  veld::MessageBoxRequest request;
  request.text = text;
  request.icon = veld::MbIcon::Information;
  veld::GetUiPort().MessageBox(request);
}

// A folder is writable when a new file can be created in it and removed again. The test file is
// created exclusively under a fresh name, so a file or link of the same name planted in a shared
// folder is never opened.
bool CanWriteIn(const std::string& folder) {
  auto file = vm::sys::CreateTempFile("_test-write_", ".dat", folder);
  if (!file) return false;
  file->fd.Reset();
  std::error_code error;
  std::filesystem::remove(file->path, error);
  return true;
}

// Reading a folder needs listing and entering it; no file is created for that.
bool CanReadIn(const std::string& folder) { return ::access(folder.c_str(), R_OK | X_OK) == 0; }

}  // namespace startup_detail

bool CheckFolderAccess(const std::string& folder, bool write) {
  using namespace startup_detail;
  if (!DirectoryExists(folder)) {
    TellFolder(kMsgMissingFolder, folder);
    return false;
  }
  if (write ? CanWriteIn(folder) : CanReadIn(folder)) return true;
  TellFolder(kMsgNoPermission, folder);
  return false;
}

bool CheckRequiredFolders() {
  return CheckFolderAccess(GetProgramFolder(), false) && CheckFolderAccess(GetDataFolder(), true) &&
         CheckFolderAccess(GetTempFolder(), true) && CheckFolderAccess(GetHelpFolder(), false);
}

bool HasOfflineSwitch(int count, char* const args[]) {
  // With a value buffer only the name's length is compared, so "/OfflineX" counts too.
  char rest[256];
  return FindSwitch(count, args, "OFFLINE", rest, sizeof rest);
}

void LogOSVersion() {
  struct utsname name {};
  if (::uname(&name) != 0) {
    LogPrintf(LOG_VERBOSE, "Error calling uname()!");
    return;
  }
  LogPrintf(LOG_VERBOSE, "%s version %s %s (%s)", name.sysname, name.release, name.version,
            name.machine);
}

std::string FormatSystemError(const char* prefix, long code) {
  const std::string message = std::system_category().message(static_cast<int>(code));
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, "%s: %s(%lx)\n", prefix != nullptr ? prefix : "",
                message.c_str(), static_cast<unsigned long>(code));
  return buffer;
}

const char* GetMachineProfileFileName(int type) {
  if (type == 4) return "VELD4K.INI";
  if (type == 5) return "Korvid.INI";
  return "TestCtl.ini";
}

long RunProgram(const std::string& program, const std::vector<std::string>& args, bool wait) {
  auto process = vm::sys::Process::Start(program, args);
  if (!process) return startup_detail::kEFail;
  if (wait) process->Wait();
  return 0;
}
