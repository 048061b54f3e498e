#pragma once
// Waiting on a 32-bit word that another thread of the process changes: the waiter sleeps in the
// kernel until the word no longer holds the value it saw, a waker calls WakeWordWaiters, or the
// time-out passes. No lock and no lost wake-up: the kernel compares the word as it queues the
// waiter, so a change made just before the wait makes it return at once.
#include <atomic>
#include <cstdint>

namespace vm::sys {

// Sleeps while `word` holds `seen`, for at most `timeoutUs` microseconds. Returns false when the
// time-out passed; true otherwise (changed, woken, or woken for no reason: the caller re-checks).
bool WaitWhileWordIs(const std::atomic<uint32_t>& word, uint32_t seen, uint32_t timeoutUs);

// Wakes every thread waiting on `word`.
void WakeWordWaiters(const std::atomic<uint32_t>& word);

}  // namespace vm::sys
