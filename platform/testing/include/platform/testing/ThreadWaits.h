#pragma once
// Whether another thread of this process sleeps in a given system call, for tests whose claim is
// that a thread waits (for a lock another thread holds, for room to write): nothing the waiting
// thread does can say so itself. Linux only, read from /proc.
#include <sys/syscall.h>
#include <sys/types.h>

namespace vm::testing {

// The calling thread's kernel id, to hand to ThreadSleepsIn from another thread.
pid_t CurrentThreadId();

// True while the thread `tid` of this process is stopped in the system call `number` (SYS_futex:
// the wait of a mutex, condition variable or event that is not free; SYS_write, SYS_sendmsg: a
// write the other end takes nothing of). A thread that runs, has not reached the call yet, or
// ended gives false.
bool ThreadSleepsIn(pid_t tid, long number);

// The same for the main thread of another process of this user (a child: SYS_flock, the wait of a
// file lock another process holds).
bool ProcessSleepsIn(pid_t pid, long number);

}  // namespace vm::testing
