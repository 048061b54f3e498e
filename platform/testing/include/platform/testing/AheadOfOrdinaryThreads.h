#pragma once
// The calling thread, and the threads it starts while the holder lives, run ahead of every
// ordinary thread of the machine (the lowest real-time policy): a test whose input is the timing
// of its own threads' calls gets that timing also on a loaded machine. The ordinary policy comes
// back when it goes out of scope. Where the process may not take a real-time policy, nothing
// changes (Held() says which).
#include <sched.h>

namespace vm::testing {

class AheadOfOrdinaryThreads {
 public:
  AheadOfOrdinaryThreads() {
    const sched_param first{sched_get_priority_min(SCHED_FIFO)};
    held_ = ::sched_setscheduler(0, SCHED_FIFO, &first) == 0;
  }
  ~AheadOfOrdinaryThreads() {
    const sched_param ordinary{};
    if (held_) ::sched_setscheduler(0, SCHED_OTHER, &ordinary);
  }
  AheadOfOrdinaryThreads(const AheadOfOrdinaryThreads&) = delete;
  AheadOfOrdinaryThreads& operator=(const AheadOfOrdinaryThreads&) = delete;
  bool Held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace vm::testing
