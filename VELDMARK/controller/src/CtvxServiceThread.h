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
};

}  // namespace veld
