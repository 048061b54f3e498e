#pragma once
// Points the application's profile at another file for the length of a scope.
#include <string>

#include "VELDMARK/core/AppProfile.h"

// Points the application's profile at another file until it goes out of scope, then back at the
// file it named before.
class ScopedAppProfile {
 public:
  explicit ScopedAppProfile(const std::string& path) : m_previous(GetAppProfile().GetProfileName()) {
    GetAppProfile().SetProfileName(path);
  }
  ~ScopedAppProfile() { GetAppProfile().SetProfileName(m_previous); }
  ScopedAppProfile(const ScopedAppProfile&) = delete;
  ScopedAppProfile& operator=(const ScopedAppProfile&) = delete;

 private:
  std::string m_previous;
};
