/*
 * Hands out numbers from 0 to 32767, taken from the installed random function or, when none is
 * set, from std::rand.
 */
#include "VELDMARK/core/CtlRandom.h"

#include <atomic>
#include <cstdlib>

namespace veld {

namespace {
std::atomic<CtlRandomFn> g_random{nullptr};
}  // namespace

int ctl_rand() {
  CtlRandomFn fn = g_random.load(std::memory_order_acquire);
  return (fn != nullptr ? fn() : std::rand()) & 0x7FFF;
}

void ctl_set_random(CtlRandomFn fn) { g_random.store(fn, std::memory_order_release); }

}  // namespace veld
