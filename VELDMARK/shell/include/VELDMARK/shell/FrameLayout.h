#pragma once
// The main window's stored placement and layout names in the application profile.
#include <string>

#include "platform/profile/StoredPlacement.h"

using WindowPlacement = vm::profile::StoredPlacement;

// Placement flag kept with a maximised window: it comes back maximised.
inline constexpr unsigned kPlacementRestoreToMaximized = 0x2;
// The placement used when none is stored (string 130).
inline constexpr const char* kDefaultMainPlacement = "0,1,-1,-1,-1,-1,0,0,640,480";

// [Defaults] `WindowStateVersion` (0 when absent).
int WindowStateVersion();
// The placement for the first show: [WindowSettings] `MainWindowPos` once a layout version is
// stored, else the default text. True when all ten numbers were read.
bool ReadFirstShowPlacement(WindowPlacement& placement);
// The show command of the first show: maximised (3) when the stored placement says so, else
// the application's show command when it is maximised, else normal (1).
unsigned FirstShowCommand(bool placementRead, const WindowPlacement& placement,
                          unsigned appShowCommand);

// The format applied to a name ("%sMain" + "TB" -> "TBMain").
std::string LayoutSetName(const char* format, const char* name);
// A saved docking layout exists for that set: name("TB") + "-Summary" has a nonzero `Bars`.
bool LayoutSummaryPresent(const char* format);
