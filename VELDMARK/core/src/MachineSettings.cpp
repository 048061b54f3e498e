/*
 * Reads and writes machine settings in INI files. A lookup tries the machine's own profile first,
 * then the config file if that is a different file (the fallback), and last the caller's default.
 * The setters depend on order: the folder goes into the profile path when the profile is named,
 * and the config file is compared with that path when it is set. So call SetMachineDir, then
 * SetMachineProfileName, then SetMachineConfigFile. The mutex guards the fields, while file access
 * works on a copy taken by Snapshot.
 */
#include "VELDMARK/core/MachineSettings.h"

#include <filesystem>
#include <optional>
#include <strings.h>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/IniFile.h"
#include "VELDMARK/core/StringServices.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/sys/Files.h"

CMachineSettings::CMachineSettings() = default;

void CMachineSettings::SetMachineDir(const char* folder) {
  // Fetched before locking, so the mutex is not held during the call.
  const std::string data = GetDataFolder();
  std::lock_guard<std::mutex> hold(mutex_);
  if (folder == nullptr) {
    machineDir_ = data;
    machineDirDiffers_ = false;
    return;
  }
  machineDir_ = folder;
  AppendBackslash(machineDir_);
  // Compared without regard to case, after the separator is appended, so spelling the data folder
  // in other capitals does not count as a different folder.
  machineDirDiffers_ = strcasecmp(machineDir_.c_str(), data.c_str()) != 0;
}

void CMachineSettings::SetMachineProfileName(const char* name) {
  const std::string data = GetDataFolder();
  std::lock_guard<std::mutex> hold(mutex_);
  const std::string& dir = machineDir_.empty() ? data : machineDir_;
  // The path is fixed here: for the name "mill" it is the folder followed by "mill.INI", and a
  // later SetMachineDir does not change it.
  profilePath_ = dir + (name == nullptr ? "" : name) + ".INI";
  // A separate config file stays in force when the profile changes; without one, both paths move
  // together.
  if (!fallbackActive_) {
    configFile_ = profilePath_;
  }
  // Naming a profile resets the section, so SetMachineSection has to come after it.
  section_ = "Settings";
}

void CMachineSettings::SetMachineConfigFile(const char* path) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Null drops the separate config file and ends the fallback.
  if (path == nullptr) {
    fallbackActive_ = false;
    configFile_ = profilePath_;
    return;
  }
  configFile_ = path;
  // Naming the profile itself gives no fallback, as a second lookup would read the same file.
  fallbackActive_ = strcasecmp(configFile_.c_str(), profilePath_.c_str()) != 0;
}

void CMachineSettings::SetMachineSection(const char* name) {
  std::lock_guard<std::mutex> hold(mutex_);
  section_ = name == nullptr ? "Settings" : name;
}

void CMachineSettings::SetWritesSuppressed(bool suppressed) {
  std::lock_guard<std::mutex> hold(mutex_);
  writesSuppressed_ = suppressed;
}

std::string CMachineSettings::GetMachineDir() const {
  {
    // The inner scope frees the mutex before GetDataFolder is called.
    std::lock_guard<std::mutex> hold(mutex_);
    if (!machineDir_.empty()) {
      return machineDir_;
    }
  }
  return GetDataFolder();
}

std::string CMachineSettings::GetMachineProfilePath() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return profilePath_;
}

std::string CMachineSettings::GetMachineConfigFile() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return configFile_;
}

void CMachineSettings::SetMachineBaseConfigFile(const char* path) {
  std::lock_guard<std::mutex> hold(mutex_);
  baseConfigFile_ = path ? path : "";
}

std::string CMachineSettings::GetMachineBaseConfigFile() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return baseConfigFile_;
}

std::string CMachineSettings::GetMachineSection() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return section_;
}

bool CMachineSettings::IsFallbackActive() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return fallbackActive_;
}

bool CMachineSettings::IsMachineDirDifferent() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return machineDirDiffers_;
}

// Copies all four values under one lock, so a lookup cannot mix the paths of one machine with the
// section of another.
CMachineSettings::Files CMachineSettings::Snapshot() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return Files{profilePath_, configFile_, section_, fallbackActive_};
}

int CMachineSettings::GetMachineInt(const char* key, int defaultValue) const {
  const Files files = Snapshot();
  // kMissing marks an absent key, so a stored number equal to it is also treated as absent.
  const int value = vm::profile::GetProfileInt(files.profile, files.section, key, kMissing);
  if (value != kMissing) {
    return value;
  }
  return files.fallback ? vm::profile::GetProfileInt(files.config, files.section, key, defaultValue)
                        : defaultValue;
}

namespace veld::detail {
namespace {
// The profile's double: an empty or absent value gives the default, any other text is
// converted (text that is not a number gives 0).
double ProfileDoubleFrom(const std::string& file, const std::string& section, const char* key,
                         double defaultValue) {
  const auto text = vm::profile::FindProfileString(file, section, key);
  if (!text || text->empty()) {
    return defaultValue;
  }
  double value = 0;
  return ScanDoubleText(*text, value) ? value : 0.0;
}
}  // namespace
}  // namespace veld::detail

double CMachineSettings::GetMachineReal(const char* key, double defaultValue) const {
  const Files files = Snapshot();
  // An empty value in the profile counts as missing and moves on to the config file. Text that is
  // not a number gives 0, which counts as found and is returned.
  const double value = veld::detail::ProfileDoubleFrom(files.profile, files.section, key, kMissing);
  if (value != static_cast<double>(kMissing)) {
    return value;
  }
  return files.fallback
             ? veld::detail::ProfileDoubleFrom(files.config, files.section, key, defaultValue)
             : defaultValue;
}

std::string CMachineSettings::GetMachineString(const char* key, const char* defaultValue) const {
  const Files files = Snapshot();
  const char* fallbackValue = defaultValue == nullptr ? "" : defaultValue;
  // kMissingText plays the part of kMissing here, so the caller's default is not mistaken for a
  // stored value.
  std::string value = vm::profile::GetProfileString(files.profile, files.section, key, kMissingText);
  if (value != kMissingText) {
    return value;
  }
  return files.fallback
             ? vm::profile::GetProfileString(files.config, files.section, key, fallbackValue)
             : std::string(fallbackValue);
}

long CMachineSettings::GetMachineLong(const char* key, long defaultValue) const {
  // Text that does not scan as a number gives the default, whereas GetMachineReal gives 0.
  const std::string text = GetMachineString(key, "");
  long value = 0;
  return !text.empty() && ScanLongText(text, value) ? value : defaultValue;
}

int CMachineSettings::Write(const char* key, const char* value, bool toConfigFile) {
  bool suppressed;
  {
    // The lock must end before Snapshot, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> hold(mutex_);
    suppressed = writesSuppressed_;
  }
  // Suppressed writes report success, so callers carry on as if the value were stored.
  if (suppressed) {
    return 1;
  }
  const Files files = Snapshot();
  // Without a fallback, a write meant for the config file goes to the profile.
  const std::string& file = toConfigFile && files.fallback ? files.config : files.profile;
  if (file.empty()) {
    return 0;
  }
  // A null key erases the whole current section, whatever the value is.
  if (key == nullptr) {
    return vm::profile::EraseProfileSection(file, files.section) ? 1 : 0;
  }
  return vm::profile::WriteProfileString(
             file, files.section, key,
             value == nullptr ? std::nullopt : std::optional<std::string_view>(value))
             ? 1
             : 0;
}

int CMachineSettings::WriteMachineInt(const char* key, int value, bool toConfigFile) {
  return Write(key, std::to_string(value).c_str(), toConfigFile);
}

int CMachineSettings::WriteMachineReal(const char* key, double value, bool toConfigFile) {
  return Write(key, FormatDouble12g(value).c_str(), toConfigFile);
}

int CMachineSettings::WriteMachineString(const char* key, const char* value, bool toConfigFile) {
  return Write(key, value, toConfigFile);
}

// Returns the first candidate that exists, looking in the machine folder, the data folder and then
// the program folder.
std::optional<std::string> CMachineSettings::FindDataFile(const char* name) const {
  if (name == nullptr || *name == '\0') {
    return std::nullopt;
  }
  std::string candidates[3];
  int count = 0;
  // The machine folder is tried only when it differs; otherwise the data folder would be searched
  // twice.
  if (IsMachineDirDifferent()) {
    candidates[count++] = GetMachineDir() + name;
  }
  candidates[count++] = GetDataFolder() + name;
  candidates[count++] = GetProgramFolder() + name;
  for (int i = 0; i < count; ++i) {
    bool ambiguous = false;
    // Matching ignores case, so the path returned may be spelled differently from the name asked
    // for.
    const std::filesystem::path resolved = vm::sys::ResolveNoCase(candidates[i], &ambiguous);
    const std::string found = resolved.string();
    if (!FileExists(found)) {
      continue;
    }
    // The exact spelling wins without a search, so count the other spellings beside it too.
    int matches = 0;
    vm::sys::FindNoCase(resolved.parent_path(), resolved.filename().string(), &matches);
    if (ambiguous || matches > 1) {
      LogPrintf(LOG_WARNING, "Several files match the name %s; using %s", name, found.c_str());
    }
    return found;
  }
  return std::nullopt;
}

CMachineSettings& GetMachineSettings() {
  // Built on the first call and shared by all callers.
  static CMachineSettings settings;
  return settings;
}
