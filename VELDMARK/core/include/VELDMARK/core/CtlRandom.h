#pragma once
// The random numbers of the core (the simulation's timing jitter, the spindle tracker's record
// filler and Diag byte): 0 to 32767 like the C library's rand(). Tests install a fixed source.

namespace veld {

using CtlRandomFn = int (*)();

// The next number, 0 to 32767.
int ctl_rand();
// Installs a source (null: the C library's again).
void ctl_set_random(CtlRandomFn fn);

}  // namespace veld
