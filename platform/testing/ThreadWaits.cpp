#include "platform/testing/ThreadWaits.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace vm::testing {

pid_t CurrentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

namespace {

// The first field of a "syscall" file is the number of the system call the thread is stopped in
// ("running" while it runs).
bool SleepsIn(const std::string& file, long number) {
  std::ifstream syscall(file);
  long current = -1;
  if (!(syscall >> current)) return false;
  return current == number;
}

}  // namespace

bool ThreadSleepsIn(pid_t tid, long number) {
  return SleepsIn("/proc/self/task/" + std::to_string(tid) + "/syscall", number);
}

bool ProcessSleepsIn(pid_t pid, long number) { return SleepsIn("/proc/" + std::to_string(pid) + "/syscall", number); }

}  // namespace vm::testing
