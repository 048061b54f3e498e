#pragma once
// The warning before a command that moves the machine while the tool changer is in use but has
// not been configured: the result depends on knowing which tool is in the spindle.
namespace veld {
struct CtlCore;
}

inline constexpr int kIdsAtcNotConfigured = 2143;

// 1 when the operator may go on: the changer is not ready for runs or has been configured, or the
// operator answered Yes to the warning.
int WarnIfATCNotConfigured(veld::CtlCore* core);
