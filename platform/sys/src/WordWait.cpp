/*
 * Lets threads sleep in the kernel while a 32-bit word keeps a given value, through futexes
 * private to the process.
 */
#include "platform/sys/WordWait.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace vm::sys {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel waits on the word itself");

namespace {
uint32_t* Address(const std::atomic<uint32_t>& word) {
  return reinterpret_cast<uint32_t*>(const_cast<std::atomic<uint32_t>*>(&word));
}
}  // namespace

bool WaitWhileWordIs(const std::atomic<uint32_t>& word, uint32_t seen, uint32_t timeoutUs) {
  timespec relative{};
  // 2500000 us becomes 2 s and 500000000 ns.
  relative.tv_sec = static_cast<time_t>(timeoutUs / 1000000u);
  relative.tv_nsec = static_cast<long>(timeoutUs % 1000000u) * 1000L;
  const long result = syscall(SYS_futex, Address(word), FUTEX_WAIT_PRIVATE, seen, &relative, nullptr, 0);
  // False means a time-out. A wake-up, a signal or a word that already differed from `seen` gives
  // true, so the caller must look at the word again.
  return !(result == -1 && errno == ETIMEDOUT);
}

void WakeWordWaiters(const std::atomic<uint32_t>& word) {
  syscall(SYS_futex, Address(word), FUTEX_WAKE_PRIVATE, 0x7FFFFFFF, nullptr, nullptr, 0);
}

}  // namespace vm::sys
