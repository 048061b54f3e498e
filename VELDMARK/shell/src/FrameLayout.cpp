/*
 * Works out from the profile how the main window is first placed and shown, and whether a saved
 * toolbar layout exists.
 */
#include "VELDMARK/shell/FrameLayout.h"

#include <string>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/ProfileHelpers.h"

int WindowStateVersion() { return GetAppProfile().GetProfileInt("Defaults", "WindowStateVersion", 0); }

bool ReadFirstShowPlacement(WindowPlacement& placement) {
  // Without a version the key "Dummy" is read, so an old profile falls back to the default.
  const char* key = WindowStateVersion() >= 1 ? "MainWindowPos" : "Dummy";
  return ProfileReadWindowPlacement(placement, "WindowSettings", key, kDefaultMainPlacement) != 0;
}

unsigned FirstShowCommand(bool placementRead, const WindowPlacement& placement,
                          unsigned appShowCommand) {
  // A maximized state that was read wins over the caller's command. Otherwise any command but 3
  // becomes 1, so 0 or 2 does not get through.
  if (placementRead && (placement.flags & kPlacementRestoreToMaximized) != 0) return 3;
  return appShowCommand == 3 ? 3 : 1;
}

std::string LayoutSetName(const char* format, const char* name) {
  std::string out;
  for (const char* p = format; *p != '\0'; ++p) {
    // Every "%s" is replaced and other percent signs are copied: "Main%s" with "TB" gives
    // "MainTB", and the summary section is then "MainTB-Summary".
    if (p[0] == '%' && p[1] == 's') {
      out += name;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

bool LayoutSummaryPresent(const char* format) {
  const std::string section = LayoutSetName(format, "TB") + "-Summary";
  return GetAppProfile().GetProfileInt(section.c_str(), "Bars", 0) != 0;
}
