/*
 * Uses the single-instance mutex as the sign that the old process has ended, and answers a
 * different nonzero code for each step that fails.
 */
#include "outside/relaunch/Relaunch.h"

#include "platform/sys/NamedMutex.h"
#include "platform/sys/Process.h"

namespace vm::relaunch {

int RelaunchAfterExit(const std::string& program, const std::string& mutexName, std::uint32_t waitMs,
                      std::string* error) {
  if (program.empty() || mutexName.empty()) {
    if (error) *error = "usage: veldmark-relaunch <program> <mutex name>";
    return 2;
  }
  auto mutex = vm::sys::NamedMutex::Open(mutexName, error);
  if (!mutex) return 3;
  if (!vm::sys::Taken(mutex->LockFor(waitMs))) {
    if (error) *error = "the program did not end: " + mutexName + " is still held";
    return 4;
  }
  // Given back at once: the new instance takes it itself.
  mutex->Unlock();
  // Closed before the start, so the helper has no hold on the mutex when the new instance looks
  // for it.
  mutex.reset();
  if (!vm::sys::Process::Start(program, {}, error)) return 5;
  return 0;
}

}  // namespace vm::relaunch
