/*
 * Gives the document code its preferences from the application profile, with a default for each,
 * and holds the one services object that everyone shares. A program can install its own object in
 * place of the default.
 */
#include "VELDMARK/shell/doc/NcDocServices.h"

#include <unistd.h>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/Folders.h"

namespace {
constexpr const char* kPreferences = "Preferences";

NcDocServices g_defaultServices;
NcDocServices* g_services = nullptr;
}  // namespace

NcDocServices& GetNcDocServices() { return g_services != nullptr ? *g_services : g_defaultServices; }
// The pointer is not owned: the object must outlive its use here, and null brings back the
// default.
void SetNcDocServices(NcDocServices* services) { g_services = services; }

bool NcDocServices::QuickRunPreference() { return GetAppProfile().GetProfileInt(kPreferences, "QuickRun", 0) != 0; }

bool NcDocServices::LockFilesPreference() { return GetAppProfile().GetProfileInt(kPreferences, "LockFiles", 1) != 0; }

std::string NcDocServices::DefaultExt() {
  std::string ext = GetAppProfile().GetProfileString(kPreferences, "DefaultExt", "NC");
  return ext.empty() ? "NC" : ext;
}

std::string NcDocServices::AutoSaveDir() {
  const std::string dir = GetAppProfile().GetProfileString(kPreferences, "AutoSaveDir", "");
  // A folder that is missing or not both readable and writable is passed over for the data folder.
  if (!dir.empty() && ::access(dir.c_str(), R_OK | W_OK) == 0) return dir;
  return GetDataFolder();
}

std::string NcDocServices::AutoSaveExt() { return GetAppProfile().GetProfileString(kPreferences, "AutoSaveExt", "bak"); }
