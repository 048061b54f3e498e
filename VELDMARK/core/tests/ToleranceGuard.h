#pragma once

#include "VELDMARK/core/Tolerance.h"

namespace veld::testing {

// Puts the process-wide tolerances back to their initial values when a test ends.
class ToleranceGuard {
 public:
  ToleranceGuard() { Reset(); }
  ~ToleranceGuard() { Reset(); }
  ToleranceGuard(const ToleranceGuard&) = delete;
  ToleranceGuard& operator=(const ToleranceGuard&) = delete;

 private:
  static void Reset() {
    SetLinearTolerance(0.000001);
    SetAngularToleranceFactor(10.0);
  }
};

}  // namespace veld::testing
