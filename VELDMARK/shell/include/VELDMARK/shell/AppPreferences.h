#pragma once
// The application's preferences as kept in the profile ([Preferences], [Settings] `AppFlags`).
#include <cstdint>
#include <string>

class SecurityTable;

struct AppPreferences {
  int autoSave = 1;
  int promptBeforeSave = 1;
  int saveBeforeRun = 1;
  int autoSaveDelay = 5;  // minutes
  int lockFiles = 1;
  int quickRun = 0;
  std::string defaultDir = ".";
  std::string defaultExt = "NC";
  int initialMode = 1;
  std::uint32_t runPrefs = 0x80800;
  std::string autoSaveDir;  // the data folder when empty or not usable
  std::string autoSaveExt = "bak";
  std::uint32_t appFlags = 0;
};

// The run settings that persist: bits of the core's status word.
inline constexpr std::uint32_t kRunPrefsMask = 0x180C00;

// Reads every key with its default; an AutoSaveDir that is empty or cannot be both read and
// written becomes the data folder.
void LoadPreferences(AppPreferences& prefs);
void SavePreferences(const AppPreferences& prefs);

// The 27 guarded commands of the user-rights table, in their order.
inline constexpr std::uint16_t kGuardedCommands[] = {
    32828, 32790, 32827, 32857, 32789, 32781, 32866, 32867, 32986, 32791, 32777, 32816, 32786, 32829,
    32788, 32787, 32985, 32862, 32863, 32793, 32771, 32782, 32783, 32858, 32859, 32886, 32865,
};
// Loads the table from path and sets its mode (off flag) to initialMode. Without a file it is
// built from the guarded commands, all allowed. A file that is there but unreadable or malformed
// keeps the table already built; without one, every guarded command is denied and the mode is
// user until the administrator password is given (both logged).
void LoadSecurityTable(SecurityTable& table, const std::string& path, int initialMode);
