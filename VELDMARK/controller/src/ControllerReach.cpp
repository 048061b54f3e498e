#include "VELDMARK/controller/ControllerReach.h"

#include "VELDMARK/controller/ControllerErrorTable.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace veld::controller_reach {

namespace {
std::atomic<std::int32_t> g_unreachable{0};
// Set by a failure that took the controller's state with its link: only a new connection ends it.
std::atomic<bool> g_stateGone{false};
std::atomic<std::uint64_t> g_lapses{0};
std::atomic<std::int32_t> g_lastLapse{0};
thread_local bool t_probing = false;

void Lapsed(std::int32_t result) {
  g_lastLapse.store(result, std::memory_order_release);
  g_lapses.fetch_add(1, std::memory_order_acq_rel);
}

// The failures of a call that waited for the controller and got no answer: the ICM time-outs.
// (A driver that is gone, or a link that cannot be made, fails at once.)
bool WaitedInVain(std::int32_t result) {
  static constexpr std::int32_t kTimeOuts[] = {62, 65, 1010, 1092, 1094};
  return std::find(std::begin(kTimeOuts), std::end(kTimeOuts), result) != std::end(kTimeOuts);
}
}  // namespace

std::int32_t Unreachable() { return g_unreachable.load(std::memory_order_acquire); }

void NoteResult(std::int32_t result) {
  if (g_stateGone.load(std::memory_order_acquire)) return;
  if (result == 0) {
    if (g_unreachable.load(std::memory_order_relaxed) != 0) g_unreachable.store(0, std::memory_order_release);
    return;
  }
  if (IsControllerStateGone(result)) {
    if (g_unreachable.exchange(result, std::memory_order_acq_rel) == 0) Lapsed(result);
    g_stateGone.store(true, std::memory_order_release);
    return;
  }
  if (WaitedInVain(result) && g_unreachable.exchange(result, std::memory_order_acq_rel) == 0) Lapsed(result);
}

std::uint64_t Lapses(std::int32_t* lastResult) {
  const std::uint64_t lapses = g_lapses.load(std::memory_order_acquire);
  if (lastResult != nullptr) *lastResult = g_lastLapse.load(std::memory_order_acquire);
  return lapses;
}

bool IsLateAnswer(std::int32_t result) {
  // The controller's two ICM time-outs and the driver's wait for the card.
  // (As the control raises them, too: 0x80040200 + the code.)
  static constexpr std::int32_t kLate[] = {62, 65, 1094};
  for (const std::int32_t code : kLate) {
    if (result == code || result == static_cast<std::int32_t>(0x80040200u + static_cast<std::uint32_t>(code))) return true;
  }
  return false;
}

void Reset() {
  g_stateGone.store(false, std::memory_order_release);
  g_unreachable.store(0, std::memory_order_release);
}

Probe::Probe() : m_outer(t_probing) { t_probing = true; }

Probe::~Probe() { t_probing = m_outer; }

bool Probe::Active() { return t_probing; }

}  // namespace veld::controller_reach
