/*
 * Lets one thread take the same section repeatedly while others wait. m_mutex is held only briefly
 * to guard m_owner and m_depth; the section itself is taken while m_depth is above zero.
 * ReleaseAll gives up every level at once and returns the count, which the same thread passes to
 * Restore, as SleepOutside does around its sleep.
 */
#include "VELDMARK/controller/TvxSection.h"

#include "platform/sys/Clock.h"

namespace veld {

void TvxSection::lock() {
  std::unique_lock lock(m_mutex);
  const auto self = std::this_thread::get_id();
  if (m_depth > 0 && m_owner == self) {
    ++m_depth;
    return;
  }
  m_free.wait(lock, [this] { return m_depth == 0; });
  m_owner = self;
  m_depth = 1;
}

bool TvxSection::try_lock() {
  std::lock_guard lock(m_mutex);
  const auto self = std::this_thread::get_id();
  if (m_depth > 0 && m_owner != self) return false;
  m_owner = self;
  ++m_depth;
  return true;
}

void TvxSection::unlock() {
  std::lock_guard lock(m_mutex);
  if (m_depth == 0 || m_owner != std::this_thread::get_id()) return;
  if (--m_depth == 0) {
    m_owner = {};
    m_free.notify_one();
  }
}

int TvxSection::ReleaseAll() {
  std::lock_guard lock(m_mutex);
  if (m_depth == 0 || m_owner != std::this_thread::get_id()) return 0;
  const int depth = m_depth;
  m_depth = 0;
  m_owner = {};
  m_free.notify_one();
  return depth;
}

void TvxSection::Restore(int depth) {
  // A depth of 0, ReleaseAll's answer to a non-owner, takes nothing.
  if (depth <= 0) return;
  std::unique_lock lock(m_mutex);
  m_free.wait(lock, [this] { return m_depth == 0; });
  m_owner = std::this_thread::get_id();
  m_depth = depth;
}

void TvxSection::SleepOutside(std::uint32_t ms) {
  const int depth = ReleaseAll();
  vm::sys::SleepMs(ms);
  Restore(depth);
}

}  // namespace veld
