// The texts of the frame's machine commands and of their dialogs.
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/shell/commands/CommandStrings.h"
#include "VELDMARK/shell/commands/ValueDialogs.h"

namespace command_strings_detail {

// The texts with %d or %s are printf formats. Ask and Tell in CommandTable.cpp pass exactly one
// int, so a reworded text must keep its placeholder's type and number. For station index 1 the
// caller passes 2, and the operator reads "Tool Station 2".
constexpr ResString kStrings[] = {
    {kIdsUserCsFormat, "%s - User CS %d"},
    {kIdsWorkCs, "Work CS"},
    {kIdsSetPosition, "Set Position"},
    {kIdsConfirmStationLocation, "Are you sure you want to set the location of Tool Station %d?"},
    {kIdsStationEmpty, "You must specify which tool is in the station before it can be inserted!"},
    {kIdsRemoveTool, "Remove Tool %d?"},
    {kIdsInsertTool, "Insert Tool %d?"},
    {kIdsNotAuthorized, "You are not authorized to do this\nSelect OK to enter the administrator's password"},
    {kIdsStationInitialized, "The location of Tool Station %d has been initialized!"},
    {kIdsBacklashRehome,
     "NOTE: If you change backlash distances, you will have to set your reference point again.\nDo you still want "
     "to set backlash distances?"},
    {kIdsSoftLimitsExceeded,
     "The machine position currently exceeds one or more Soft Limits.\nSoft Limits cannot be enabled until you are "
     "within the Soft Limits."},
    {kIdsToolWizardCaption, "Set Tool Offset"},
    {kIdsConfirmZero,
     "Are you sure you want to reset the current position to ZERO on all axes?\n\n[To disable this prompt, see the "
     "Misc. tab of the Setup, Preferences dialog]"},
};

}  // namespace command_strings_detail

void RegisterCommandStrings() {
  // The static's initialiser does the registering, so the first call adds the table and later
  // calls, one for each CommandTable built, do nothing. The comma expression only turns the call
  // into a bool.
  static const bool registered = (RegisterResStrings(command_strings_detail::kStrings), true);
  (void)registered;
}
