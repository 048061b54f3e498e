#pragma once
// The controller manager's service thread handle (internal).

#include <atomic>
#include <memory>

#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"

namespace veld {

struct CTVX::ServiceThread {
  vm::sys::Thread thread;
  std::atomic<bool> stop{false};
  // Wanted and applied priority: 1 time-critical, 0 highest, -1 not applied yet.
  std::atomic<int> timeCritical{0};
  int applied = -1;
};

}  // namespace veld
