/*
 * Hands the setup program's message texts to the shared string table, where LoadResString finds
 * them by id.
 */
#include "VeldSetup/SetupStrings.h"

#include "VELDMARK/core/ResStrings.h"

void RegisterSetupStrings() {
  static const ResString kStrings[] = {
      {IDS_REMOVE_OPTION,
       "Removed options cannot be enabled or configured.\nYou can reinstall options once they have been "
       "removed.\n\nRemove the '%s' option?"},
      {IDS_ALREADY_RUNNING,
       "VELDMARK or VeldSetup is already running.\n\nYou must quit the VELDMARK application before "
       "running setup."},
      {IDS_CANNOT_FIND_FILES, "Unable to find or modify the following file(s):\n"},
      {IDS_RUN_FROM_INSTALLATION, "\n\nVeldSetup must be run from an installation of VELDMARK."},
  };
  // The static runs the registration once, however many app objects a process makes; the comma
  // expression gives it a value to keep.
  static const bool registered = (RegisterResStrings(kStrings), true);
  (void)registered;
}
