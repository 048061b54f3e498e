#pragma once
// A wait for a socket's next bytes and their receipt in one system call, through a submission ring
// of the kernel's that each thread makes for itself on first use. A poll and a receive after it
// cost a thread two calls per frame; so does a blocking receive's wake-up for nothing each time the
// peer takes bytes this end sent (room to write wakes every thread asleep on the socket), which
// the ring's wait does not see. Where the kernel offers no ring (too old, or forbidden to the
// process) every call says so and the caller polls and receives as before.
#include <cstddef>

namespace vm::ipc {

enum class RingOutcome {
  Received,  // `bytes` came (1 or more)
  Ended,     // the stream ended or broke (`error`: the errno, 0 at its end)
  TimedOut,  // nothing came in time
  NoRing,    // no ring to be had on this thread: poll, then receive
};

struct RingReceipt {
  RingOutcome outcome = RingOutcome::NoRing;
  std::size_t bytes = 0;
  int error = 0;
};

// Waits up to `timeoutMs` (real time; -1 without a limit) for bytes on the stream socket `fd` and
// receives up to `size` of them into `out`. A receive the time ran out on is cancelled before it
// returns: nothing is written to `out` afterwards.
RingReceipt ReceiveWithin(int fd, void* out, std::size_t size, int timeoutMs);

// Whether the calling thread's receives go through a ring (made now when it has none).
bool ReceiveRingInUse();

// For tests of the path without a ring: while false, every call answers NoRing (process-wide).
void AllowReceiveRing(bool allowed);

}  // namespace vm::ipc
