#pragma once
// The real controller's configuration from the machine settings: the controller manager's
// configuration block read from section "TVXConfig", the spindle section, the input and output
// sections and the analogue sections "ADCMap0" to "ADCMap49" (profile first, then the generated
// configuration file; defaults where both lack a key).

namespace veld {

struct CtlCore;
class CTVX;

// Reads the block over a copy of the manager's current one and installs it (CTVX::SetConfig).
// Never fails: missing keys take their defaults, unparsable numbers read 0, unknown analogue types
// and map entries past the 512-entry maps are skipped. Leaves the machine section at "Settings".
void tvx_ctl_load_config(CtlCore* core, CTVX* tvx);

}  // namespace veld
