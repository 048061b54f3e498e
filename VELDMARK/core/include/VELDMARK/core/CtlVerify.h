#pragma once
// Verify runs and run-time estimates drive the core through a substitute driver table that moves
// nothing: every node completes at once, outputs change only in the core's output states, and
// the machine state a run changes (tool, offsets, spindle speed, coordinate system, axis count,
// status word) is saved when the run starts and put back when it ends.

namespace veld {

struct CtlCore;
struct CtlDriverTable;

// Puts the verify table in force for one run (the run preparation of a verify run). Unless an
// estimate is running, the core gets fresh copies of the interpreter's default handler and
// expansion tables in which feed, rapid and output blocks complete at once. False when nothing
// could be substituted (the core is unchanged).
bool ctl_substitute_driver(CtlCore* core);
// Gives the core its own driver table, handler tables and node limit back (answers 1). Without a
// substitution in force nothing changes.
int RestoreControlDriver(CtlCore* core);
// True while a substitution is in force.
bool ctl_driver_substituted();

// The verify table (for tests and the verify view's hooks).
CtlDriverTable* ctl_verify_table();

}  // namespace veld
