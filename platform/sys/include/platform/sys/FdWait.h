#pragma once
// The wait under every socket call: a descriptor, an optional cancel descriptor and a deadline on
// the process clock.
#include <poll.h>

#include <cstdint>

namespace vm::sys::fdwait_detail {

enum class FdReady { Ready, Cancelled, TimedOut, Failed };

// Waits until `fd` reports one of `events` (an error or hang-up counts too; *revents receives what
// it reported), `cancelFd` (an eventfd, or -1 for none) is readable, or the process clock reaches
// `deadline` (Clock::kNoDeadline: no time-out). A cancel wins over readiness.
//
// With the real clock the wait blocks in poll. With a test's clock a helper thread blocks in poll
// and wakes the clock's wait, so the descriptor still wakes the caller at once while only the
// test's clock decides when the time is up.
FdReady WaitFd(int fd, short events, int cancelFd, uint64_t deadline, short* revents = nullptr);

}  // namespace vm::sys::fdwait_detail
