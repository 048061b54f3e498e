#pragma once
// Polling for what another process or thread does. Real time on purpose: the other side runs on
// its own clock, so a ManualClock of this process cannot move it.
#include <chrono>
#include <functional>
#include <thread>

namespace vm::testing {

// Polls `done` every few milliseconds until it answers true (true) or `limitMs` passes (false,
// after one last look). The limit only bounds a failing test, so it is wide: on a machine running
// every test at once, a sanitizer build of a program takes seconds just to load.
inline bool Eventually(const std::function<bool()>& done, int limitMs = 60000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace vm::testing
