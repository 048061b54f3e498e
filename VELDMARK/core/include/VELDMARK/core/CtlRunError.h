#pragma once
// A run ended by an error its handlers find, with a text of their own.

namespace veld {

struct CtlCore;

// Ends the run as an error block would: the operator reads `text` with `code` at the core's stop
// line (the code alone when no record can be made).
void ctl_end_run_with_error(CtlCore* core, int code, const char* text);

}  // namespace veld
