#pragma once
// The interpreter's side of a run (CtlRunSteps): preparing the interpreter from the core at the
// run start, the sub-program scan, the line being read, the program's line count, the error
// records that stop a run and the expansion handler that drops spindle blocks.

namespace veld {

// Fills the interpreter's entries of the run steps (the others stay as they are).
void nc_install_run_steps();

}  // namespace veld
