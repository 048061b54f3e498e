#pragma once
// veld-nc's trace of the controller control's calls on the real controller's road: with
// VELD_NC_CONTROL_TRACE naming a file, every dispatch call the run makes on the control is written
// to it when veld-nc ends, one line a call ("#instance Member kind(arguments) -> outcome", as the
// control path's tests trace them), so that a test can check each answer the controller gave.

#include <string>

namespace veld::nc_tool {

// Puts the trace in front of the registered control when the variable names a file (nothing to do
// otherwise); false with the reason when it cannot be put in place.
bool TraceControlCallsIfAsked(std::string& error);

}  // namespace veld::nc_tool
