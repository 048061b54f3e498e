#include "VELDMARK/core/Tolerance.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace veld {

namespace tolerance_detail {
// Written at start-up only; atomics keep a late change (tests, a settings dialog) race-free.
std::atomic<double> g_linear{0.000001};
std::atomic<double> g_fine{0.00000001};
std::atomic<double> g_angular{0.00001};
}  // namespace tolerance_detail

using namespace tolerance_detail;

double LinearTolerance() { return g_linear.load(std::memory_order_relaxed); }
double FineTolerance() { return g_fine.load(std::memory_order_relaxed); }
double AngularTolerance() { return g_angular.load(std::memory_order_relaxed); }

void SetLinearTolerance(double t) {
  // A zero, negative or non-finite tolerance would make every later ratio meaningless.
  if (!(t > 0.0) || !std::isfinite(t)) return;
  const double oldLinear = LinearTolerance();
  g_angular.store(AngularTolerance() * t / oldLinear, std::memory_order_relaxed);
  g_linear.store(t, std::memory_order_relaxed);
  g_fine.store(t * 0.01, std::memory_order_relaxed);
}

void SetAngularToleranceFactor(double f) {
  g_angular.store(LinearTolerance() * f, std::memory_order_relaxed);
}

double ApplyToleranceSetting(double profileValue) {
  double t = profileValue;
  if (std::isnan(t)) t = kToleranceSettingDefault;
  t = std::clamp(t, kToleranceSettingMin, kToleranceSettingMax);
  SetLinearTolerance(t);
  SetAngularToleranceFactor(10.0);
  return t;
}

}  // namespace veld
