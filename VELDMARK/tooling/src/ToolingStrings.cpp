/*
 * Holds the numbered English texts of the tooling messages and hands them to the string registry.
 * The table is constant and private to this source, so RegisterToolingStrings is the only way its
 * texts get out. That call has to come before the first lookup of one of these numbers, and
 * repeating it does no harm.
 */
#include "VELDMARK/tooling/ToolingStrings.h"

#include "VELDMARK/core/ResStrings.h"

namespace veld {

namespace {

// Each number stands once and the entries rise in order, which makes a clash easy to spot when one
// is added. The placeholders are a contract with the code that formats the text: 2194 takes two
// integers, the tool before the station, 2027 a floating-point value and 8775 a string.
// Neighbouring literals are joined without a gap, so a split line needs its space inside the
// quotes, as in "run a " followed by "program.". The five warnings in 2215 are plain text, not a
// placeholder, and do not follow a changed limit.
const ResString kToolingStrings[] = {
    {2027, "Are you sure you want to set this tool's height to %g?"},
    {2117, "None/Reference"},
    {2134,
     "Error loading tool library.\nYou should verify the tool definitions before running a "
     "program."},
    {2135,
     "Warning: No tool material types are defined.  A default one will be created.\n\nYou "
     "should verify your tool library and its tool materials."},
    {2136,
     "Warning: Some tools have undefined material types.\nThis can cause Feed and Speed "
     "calculations in CAM to be incorrect\n\nYou should verify your tool library and its tool "
     "materials."},
    {2137, "High Speed Steel"},
    {2146, "Tool length offset for tool %d set to:"},
    {2147,
     "Press the machine's E-Stop and open the door.\nThen, insert the Reference Tool into the "
     "spindle and hold firmly.\nWhen you have done this, press Continue to clamp the draw bar on "
     "the Reference Tool."},
    {2148,
     "Press the machine's E-Stop and open the door.\nThen, prepare to catch the Reference Tool "
     "and press Continue to unclamp the draw bar.\n\nOnce the draw bar has unclamped, remove the "
     "Reference Tool."},
    {2169, "Error opening/closing draw bar"},
    {2170, "You must indicate which tool is in the spindle by choosing the appropriate radio button!"},
    {2171, "There is a tool in the spindle.\nYou must select the 'In Use' button for the station that has this tool assigned."},
    {2185, "You must insert a tool before you can continue"},
    {2186, "Inserting Reference Tool..."},
    {2187, "Removing Reference Tool..."},
    {2188, "Inserting Tool %d..."},
    {2189, "Do you want to keep the tool library changes you made?"},
    {2194, "Please place tool %d in station %d"},
    {2209, "You cannot use the ATC when running under NT"},
    {2212, "ATC Not Enabled"},
    {2213, "You cannot run a program until the ATC\ninitializes properly at program startup"},
    {2215, "You've been warned 5 times.\nThe software will now exit.\nAll stations will lower and the draw bar\nwill clamp.  Please stand clear"},
    {2216, "Please verify the ATC configuration"},
    {2221, "Inserted"},
    {2222, "Removed"},
    {2226,
     "Warning: You should lower all tool stations and clamp the drawbar\nYou will not be able to run the "
     "machine until you have done so..\nWould you like the chance to do this now?"},
    {2231,
     "Error: Some or all of the ATC tool station locations have not been initialized.\nYou must "
     "initialize the tool station locations before using the ATC or you risk tool crashes.\n\n"
     "Refer to your user's guide for instructions on initializing tool station locations.\n\n"
     "Would you like to continue, understanding the risks?"},
    {8771, "Station must be down when its offset is set."},
    {8773, "Error raising or lowering tool station"},
    {8774, "Waiting for Spindle to Stop Rotating..."},
    {8775, "Unable to open ATC Setup file '%s'!"},
    {8784, "You must restore the ATC Hardware~to a SAFE STATE before continuing"},
    {8785, "All Tool Stations must first be lowered~and the Draw Bar must be Clamped."},
    {8786, "ATC.CFG File is not valid.~Please restore from original."},
    {8787, "WARNING: ATC Hardware has reset.~It will now be reinitialized."},
    {8788, "ERROR: ATC Hardware is not responding.~Turn the control off and back on~and restart the software."},
    {8790, "Waiting for Sufficient Air Pressure..."},
    {8791, "Air Pressure has been restored.  Ready to continue."},
    {8793,
     "An M06 was skipped.  It will be performed now.\nThe tool change will also correct any "
     "position difference."},
    {8798, "Warning: The spindle is close to the tool changer.\nPress Continue ONLY if it is safe."},
    {8806,
     "Tool Changer must be returned to its safe state.\nPlatter must be up, changer must be in, and "
     "tool fork must be down."},
    {8809, "Warning: Tool not detected.~Continue only if it is safe."},
    {8810, "Warning: Tool detected - collet should be empty.~Continue only if it is safe."},
};

}  // namespace

// Nothing registers the table until this is called, because the array itself does no work at
// start-up.
void RegisterToolingStrings() {
  // A local static is initialised once, even when several threads arrive together, so the lambda
  // runs on the first call and later calls skip it. If registering threw an exception, the next
  // call would try again.
  static const bool registered = [] {
    // The array has static storage, so pointers to its entries and texts stay valid until the
    // program ends.
    RegisterResStrings(kToolingStrings);
    return true;
  }();
  (void)registered;
}

}  // namespace veld
