#pragma once
// The memory a process holds, read from /proc, for tests that compare it with its own figure before
// a load.
namespace vm::testing {

// The process's resident memory in KiB ("VmRSS:" of its status); -1 when it has gone.
long ResidentKiB(long pid);

// The process's resident memory in KiB less the address checker's shadow memory (the shadow of the
// whole 47-bit address space): the checking build keeps the shadow pages of the stacks of threads
// that have ended, however much load stretched a burst, and no build for use has them. 0 when the
// process has gone.
long HeldKiB(long pid);

}  // namespace vm::testing
