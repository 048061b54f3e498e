#pragma once
// The time of each hop of a round trip between processes, for the benchmarks' breakdown of where
// slow trips lose their time (scripts/hop-trace.py). A build configured with -DVM_HOP_TRACE=ON
// writes each mark a process reaches (the time on CLOCK_MONOTONIC, the mark, the processor and the
// thread) into a file of its own in the folder VM_HOP_TRACE_DIR names; any other build has no
// marks at all.
#include <cstdint>

namespace vm::ipc::hoptrace {

enum Mark : std::uint16_t {
  kTripBegin = 1,  // a benchmark's round trip on the path it times
  kFirstTripBegin = 2,  // the first of a round of them
  kTripEnd = 3,
  kBaselineTripBegin = 4,  // a round trip of the baseline timed beside it
  kBaselineFirstTripBegin = 5,
  kBaselineTripEnd = 6,
  kSent = 10,      // bytes are about to go out
  kReceived = 11,  // bytes came in
  kWoken = 12,     // a wait for bytes ended
};

#if defined(VM_HOP_TRACE)
void Reached(Mark mark);
#else
inline void Reached(Mark) {}
#endif

}  // namespace vm::ipc::hoptrace
