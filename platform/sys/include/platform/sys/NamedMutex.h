#pragma once
// Mutexes named across the system's processes (one controller's link, one USB device, one
// application instance). Each name is a lock file in the per-user runtime folder (0700); names
// are encoded before they become file names, so any text (device keys, link names) is safe.
// Within a process the holding thread may take the mutex again (it is released after as many
// unlocks). A mutex whose holder died (a process, or a thread of this process) is released and
// the next taker is told it was abandoned, so a dead holder never causes a hang.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vm::sys {

enum class LockResult {
  Acquired,   // taken (or taken again by its holder)
  Abandoned,  // taken, but the previous holder died while holding it
  TimedOut,   // held by another thread or process for the whole time-out
  Failed,     // the lock file could not be used
};

inline bool Taken(LockResult r) { return r == LockResult::Acquired || r == LockResult::Abandoned; }

class NamedMutex {
 public:
  struct Shared;
  // Creates the mutex or opens the existing one; null (reason in *error) when the runtime folder
  // cannot be used. The name is case-sensitive.
  static std::unique_ptr<NamedMutex> Open(std::string_view name, std::string* error = nullptr);
  // True while some process, this one included, has a mutex of that name open.
  static bool Exists(std::string_view name);
  // True while a process other than this one has a mutex of that name open.
  static bool OpenElsewhere(std::string_view name);

  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  // Closing the last object of a name in this process while it is held lets it go as abandoned.
  ~NamedMutex();

  // Waits without time-out.
  LockResult Lock();
  // Does not wait.
  LockResult TryLock();
  // Waits up to `timeoutMs` on the process clock (checking other processes every few ms).
  LockResult LockFor(uint32_t timeoutMs);
  // Gives back one level; false when the calling thread does not hold the mutex.
  bool Unlock();
  bool HeldByCurrentThread() const;
  const std::string& Name() const { return name_; }

 private:
  NamedMutex(std::string name, std::shared_ptr<Shared> shared);
  LockResult Take(bool wait);

  std::string name_;
  std::shared_ptr<Shared> shared_;
};

// The file-name form of an object name: letters, digits, '-' and '_' stay; every other byte
// becomes "%XX"; over-long names are shortened with a hash so distinct names stay distinct.
std::string EncodeObjectName(std::string_view name);

}  // namespace vm::sys
