#include "platform/testing/ThreadWaits.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace vm::testing {

pid_t CurrentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool ThreadSleepsIn(pid_t tid, long number) {
  // The first field of "syscall" is the number of the system call the thread is stopped in
  // ("running" while it runs).
  std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long current = -1;
  if (!(syscall >> current)) return false;
  return current == number;
}

}  // namespace vm::testing
