/*
 * Moves the user's preferences between the application profile and an AppPreferences, and fills
 * the table of guarded commands from its rights file. Loading replaces missing keys with defaults
 * and an unusable autosave folder with the data folder. The rights table has separate outcomes for
 * a file that loads, one that does not exist and one that exists but cannot be used.
 */
#include "VELDMARK/shell/AppPreferences.h"

#include <filesystem>

#include "VELDMARK/core/CtlLog.h"

#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/shell/SecurityTable.h"

namespace prefs_detail {

constexpr const char* kSection = "Preferences";

// The folder must exist and be both readable and writable by this process; an empty name is
// refused before the disk is asked.
bool UsableFolder(const std::string& folder) {
  return !folder.empty() && DirectoryExists(folder) && ::access(folder.c_str(), R_OK | W_OK) == 0;
}

std::uint32_t ReadWord(const char* section, const char* key, std::uint32_t defaultValue) {
  const std::string text = GetAppProfile().GetProfileString(section, key, "");
  // Base 0 takes "16" and "0x10" alike as 16, but "010" as octal 8. SavePreferences casts words to
  // int, so one with its top bit set can be stored as a negative number: strtoul accepts
  // "-2147483648", and the cast to 32 bits gives 0x80000000 again.
  if (text.empty()) return defaultValue;
  // The word may be stored in decimal or as 0x... .
  return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

}  // namespace prefs_detail

void LoadPreferences(AppPreferences& p) {
  CAppProfile& profile = GetAppProfile();
  const char* s = prefs_detail::kSection;
  // A default-constructed object supplies the fallbacks, so a default is changed in the struct and
  // not here.
  const AppPreferences d;
  p.autoSave = profile.GetProfileInt(s, "AutoSave", d.autoSave);
  p.promptBeforeSave = profile.GetProfileInt(s, "PromptBeforeSave", d.promptBeforeSave);
  p.saveBeforeRun = profile.GetProfileInt(s, "SaveBeforeRun", d.saveBeforeRun);
  p.autoSaveDelay = profile.GetProfileInt(s, "AutoSaveDelay", d.autoSaveDelay);
  p.lockFiles = profile.GetProfileInt(s, "LockFiles", d.lockFiles);
  p.quickRun = profile.GetProfileInt(s, "QuickRun", d.quickRun);
  p.defaultDir = profile.GetProfileString(s, "DefaultDir", d.defaultDir.c_str());
  p.defaultExt = profile.GetProfileString(s, "DefaultExt", d.defaultExt.c_str());
  p.initialMode = profile.GetProfileInt(s, "InitialMode", d.initialMode);
  p.runPrefs = prefs_detail::ReadWord(s, "RunPrefs", d.runPrefs);
  p.autoSaveDir = profile.GetProfileString(s, "AutoSaveDir", "");
  // The replacement stays in p, so the next SavePreferences writes the data folder in place of the
  // unusable one.
  if (!prefs_detail::UsableFolder(p.autoSaveDir)) p.autoSaveDir = GetDataFolder();
  p.autoSaveExt = profile.GetProfileString(s, "AutoSaveExt", d.autoSaveExt.c_str());
  p.appFlags = prefs_detail::ReadWord("Settings", "AppFlags", 0);
}

void SavePreferences(const AppPreferences& p) {
  CAppProfile& profile = GetAppProfile();
  const char* s = prefs_detail::kSection;
  profile.WriteProfileInt(s, "AutoSave", p.autoSave);
  profile.WriteProfileInt(s, "PromptBeforeSave", p.promptBeforeSave);
  profile.WriteProfileInt(s, "SaveBeforeRun", p.saveBeforeRun);
  profile.WriteProfileInt(s, "AutoSaveDelay", p.autoSaveDelay);
  profile.WriteProfileInt(s, "LockFiles", p.lockFiles);
  profile.WriteProfileInt(s, "QuickRun", p.quickRun);
  profile.WriteProfileString(s, "DefaultDir", p.defaultDir.c_str());
  profile.WriteProfileString(s, "DefaultExt", p.defaultExt.c_str());
  profile.WriteProfileInt(s, "InitialMode", p.initialMode);
  // Only the run preference bits are stored; other bits of the word are dropped.
  profile.WriteProfileInt(s, "RunPrefs", static_cast<int>(p.runPrefs & kRunPrefsMask));
  profile.WriteProfileString(s, "AutoSaveDir", p.autoSaveDir.c_str());
  profile.WriteProfileString(s, "AutoSaveExt", p.autoSaveExt.c_str());
  profile.WriteProfileInt("Settings", "AppFlags", static_cast<int>(p.appFlags));
}

void LoadSecurityTable(SecurityTable& table, const std::string& path, int initialMode) {
  // Set before loading because two of the paths below return without setting it.
  table.off = static_cast<std::uint32_t>(initialMode);
  if (table.Load(path)) {
    // Set again so that the mode from the preferences wins, whatever Load left there.
    table.off = static_cast<std::uint32_t>(initialMode);
    return;
  }
  std::error_code error;
  // exists() returns false both for a missing file and for a failed query. Counting an error as
  // present sends a file that cannot be examined to the strict path below instead of allowing
  // everything.
  const bool present = std::filesystem::exists(path, error) || error;
  if (!present) {
    // No rights file yet: every guarded command is allowed.
    if (table.SlotCount() == 0) {
      table.Build(kGuardedCommands, static_cast<int>(std::size(kGuardedCommands)));
      table.SetAll(true);
    }
    return;
  }
  // A file that is there but cannot be used never opens commands: the table in force stays, and
  // without one every guarded command is denied until the administrator password is given.
  if (table.SlotCount() != 0) {
    LogPrintf(LOG_WARNING, "Security table '%s' unreadable or malformed; kept the rights in force", path.c_str());
    return;
  }
  table.Build(kGuardedCommands, static_cast<int>(std::size(kGuardedCommands)));
  table.SetAll(false);
  // This path alone replaces the initial mode with 0.
  table.off = 0;
  LogPrintf(LOG_WARNING, "Security table '%s' unreadable or malformed; every guarded command denied in user mode",
            path.c_str());
}
