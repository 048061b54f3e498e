/*
 * Supplies the texts that the password dialogs, the preferences pages and the rights list look up
 * by number. Two constant tables hold them: one is registered whole, the other entry by entry, so
 * that a prompt already registered elsewhere stays in force. The registration runs once per
 * process however often it is asked for, so any code that needs the texts may call it first.
 */
#include "VELDMARK/shell/prefs/PrefsStrings.h"

#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/shell/prefs/PasswordDialogs.h"

namespace {

// The entries from 35000 to 35009 pack two texts into one: the name up to the first tilde, then
// the description up to the closing tilde. 35006 thus gives the name "VORN Errors" and the
// description "Logs synchronous (API) errors from VORN functions". Keep both tildes when editing.
constexpr ResString kPrefsStrings[] = {
    {kIdsPreferences, "Preferences"},
    {kIdsModeUser, "(Current Mode: User)"},
    {kIdsModeAdministrator, "(Current Mode: Administrator)"},
    {kIdsUserModeNoChanges, "You cannot modify security settings while in User Mode."},
    {kIdsIncorrectPassword, "You entered an Incorrect Password!"},
    {kIdsIncorrectCurrentPassword, "You entered an incorrect 'Current Password'."},
    {kIdsPasswordsDiffer,
     "You must enter the same password in the 'New Password' and the 'Verify Password' boxes."},
    {35000, "Verbose~LogDesc: Verbose~"},
    {35001, "Warning~LogDesc: Warning~"},
    {35002, "Error~LogDesc: Error~"},
    {35003, "Debug~LogDesc: Debug~"},
    {35004, "Debug Warning~LogDesc: Debug Warning~"},
    {35005, "Debug Error~LogDesc: Debug Error~"},
    {35006, "VORN Errors~Logs synchronous (API) errors from VORN functions~"},
    {35007, "CAN Info~Tavrix CAN I/O Information~"},
    {35008, "CAN Error~Tavrix CAN I/O Errors~"},
    {35009, "VORN API Calls~Logs all calls into VORN API Functions - VERY VERBOSE~"},
};

// The prompts of the guarded commands ("description\nname"), for the rights list; a module that
// owns a command may register its own prompt first.
constexpr ResString kGuardedPrompts[] = {
    {32828, "Set up the tool and work offsets\nOffsets"},
    {32790, "Set up the coordinate systems\nSetup"},
    {32827, "Set up the backlash compensation\nBacklash"},
    {32857, "Set up the soft limits\nSoft Limits"},
    {32789, "Set up the tool library\nSetup Library"},
    {32781, "Lock or unlock the program in the editor\nLock"},
    {32866, "Switch to inch units\nInch"},
    {32867, "Switch to metric units\nMetric"},
    {32986, "Select the coordinate system\nSelect Coord Sys"},
    {32791, "Operate the automatic tool changer\nOperate ATC"},
    {32777, "Change the run settings\nRun Settings"},
    {32816, "Change the verify settings\nVerify Settings"},
    {32786, "Move the machine to a position\nGoto Position"},
    {32829, "Control the spindle\nSpindle"},
    {32788, "Change the preferences\nPreferences"},
    {32787, "Change the jog settings\nJog Settings"},
    {32985, "Initialise the tool changer's stations\nInit ATC Stations"},
    {32862, "Save the settings as user defaults\nSave Settings"},
    {32863, "Restore the user or factory defaults\nRestore Settings"},
    {32793, "Select the editor's font\nSelect Font"},
    {32771, "Run or continue the program\nRun/Continue"},
    {32782, "Verify the program\nVerify"},
    {32783, "Estimate the program's run time\nEstimate Runtime"},
    {32858, "Run the program at once\nQuickRun"},
    {32859, "Verify the program at once\nQuickVerify"},
    {32886, "Set up tools with the wizard\nSetup Tool Wizard"},
    {32865, "Select a tool\nSelect Tool"},
};

}  // namespace

void RegisterPrefsStrings() {
  // A function-local static is initialised on the first call only, and C++ makes a second thread
  // wait until that is done, so repeated calls register nothing twice.
  static const bool registered = [] {
    RegisterResStrings(kPrefsStrings);
    // Looking up each identifier first lets an earlier registration win: if 32828 already has a
    // text, "Offsets" is skipped and the other prompts still go in. A module must therefore
    // register its own prompt before the first call here.
    for (const ResString& prompt : kGuardedPrompts)
      if (FindResString(prompt.id) == nullptr) RegisterResStrings(&prompt, 1);
    return true;
  }();
  (void)registered;
}
