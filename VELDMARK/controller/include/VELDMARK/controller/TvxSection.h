#pragma once
// A recursive critical section of the controller manager that its owner can leave completely for
// a wait (however deeply it holds it) and take again afterwards, so that other threads keep
// working while the owner sleeps through a power delay. Lock and unlock make it usable with the
// standard scoped holders.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace veld {

class TvxSection {
 public:
  TvxSection() = default;
  TvxSection(const TvxSection&) = delete;
  TvxSection& operator=(const TvxSection&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  // Leaves the section entirely; answers the depth the calling owner held (0 when it held none).
  int ReleaseAll();
  // Takes the section again to the depth ReleaseAll answered.
  void Restore(int depth);

  // Sleeps on the process clock outside the section.
  void SleepOutside(std::uint32_t ms);

 private:
  std::mutex m_mutex;
  std::condition_variable m_free;
  std::thread::id m_owner;
  int m_depth = 0;
};

}  // namespace veld
