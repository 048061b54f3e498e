#pragma once
// The application profile: "VELDMARK.ini" in the data folder, read and written as the framework's
// profile calls do. Callers may point it at another INI file for the length of one access
// (AppSetActiveIniPath) and back again.

#include <mutex>
#include <string>

class CAppProfile {
 public:
  CAppProfile() = default;
  CAppProfile(const CAppProfile&) = delete;
  CAppProfile& operator=(const CAppProfile&) = delete;

  // The file the profile calls use now; the data folder's "VELDMARK.ini" until set.
  std::string GetProfileName() const;
  // Makes path the profile file (empty: "VELDMARK.ini" of the data folder again).
  void SetProfileName(const std::string& path);

  // The key as a profile integer (decimal digits after optional blanks and sign); the default
  // when it is absent or empty.
  int GetProfileInt(const char* section, const char* key, int defaultValue) const;
  std::string GetProfileString(const char* section, const char* key,
                               const char* defaultValue = "") const;
  // A null value deletes the key; a null key erases the section.
  bool WriteProfileString(const char* section, const char* key, const char* value);
  bool WriteProfileInt(const char* section, const char* key, int value);

 private:
  mutable std::mutex mutex_;
  std::string fileName_;
};

// The application's profile.
CAppProfile& GetAppProfile();

// Makes that file the application's profile file until it is set again.
void AppSetActiveIniPath(const std::string& path);
