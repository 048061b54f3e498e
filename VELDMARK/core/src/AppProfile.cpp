/*
 * Reads and writes settings in one profile file whose path is looked up afresh on each call, so a
 * changed path takes effect from the next access.
 */
#include "VELDMARK/core/AppProfile.h"

#include <optional>

#include "VELDMARK/core/Folders.h"
#include "platform/profile/PrivateProfile.h"

std::string CAppProfile::GetProfileName() const {
  // The lock covers only the copying of the path; the callers below do their file access after it
  // is released.
  std::lock_guard<std::mutex> hold(mutex_);
  return fileName_.empty() ? GetDataFolder() + "VELDMARK.ini" : fileName_;
}

void CAppProfile::SetProfileName(const std::string& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  fileName_ = path;
}

int CAppProfile::GetProfileInt(const char* section, const char* key, int defaultValue) const {
  return vm::profile::GetProfileInt(GetProfileName(), section, key, defaultValue);
}

std::string CAppProfile::GetProfileString(const char* section, const char* key,
                                          const char* defaultValue) const {
  // A null default becomes the empty text.
  return vm::profile::GetProfileString(GetProfileName(), section, key,
                                       defaultValue == nullptr ? "" : defaultValue);
}

bool CAppProfile::WriteProfileString(const char* section, const char* key, const char* value) {
  const std::string file = GetProfileName();
  // A null key erases the whole section, whatever the value; WriteProfileInt inherits this.
  if (key == nullptr) {
    return vm::profile::EraseProfileSection(file, section);
  }
  // Null stays distinct from "": it goes on as nullopt, not as an empty text.
  return vm::profile::WriteProfileString(
      file, section, key,
      value == nullptr ? std::nullopt : std::optional<std::string_view>(value));
}

bool CAppProfile::WriteProfileInt(const char* section, const char* key, int value) {
  return WriteProfileString(section, key, std::to_string(value).c_str());
}

CAppProfile& GetAppProfile() {
  static CAppProfile profile;
  return profile;
}

void AppSetActiveIniPath(const std::string& path) { GetAppProfile().SetProfileName(path); }
