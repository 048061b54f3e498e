#pragma once
// The control information text of the controller details dialog.

#include <string>

namespace veld {

struct CtlCore;
class CTVX;

// Appends to text: the title, the axis count and tool-changer state, the lead-screw compensated
// axes, the firmware build, the support program's version, the interface card, the manager's
// controller description and the spindle tracker's diagnostic code ("\r\n" between lines).
void tvx_ctl_control_info(CtlCore* core, CTVX* tvx, std::string& text);

}  // namespace veld
