#pragma once
// The time of each round trip of a benchmark's loop, reported as the counters median_us, p99_us
// and p99_per_median: a path that is fast on average but stalls now and then shows it here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/testing/ProcessTimes.h"

namespace vm::bench {

class RoundTripTimes {
 public:
  using Clock = std::chrono::steady_clock;

  // Marks the start of a round trip.
  void Begin() { start_ = Clock::now(); }
  // Marks its end.
  void End() { Add(static_cast<double>((Clock::now() - start_).count())); }

  // The last round trip's time (nanoseconds; one has been timed), and one timed elsewhere.
  double Last() const { return nanoseconds_.back(); }
  void Add(double ns) {
    nanoseconds_.push_back(ns);
    total_ += ns;
  }

  // The round trips timed so far, and their time together.
  std::size_t Count() const { return nanoseconds_.size(); }
  double Seconds() const { return total_ / 1e9; }

  // The counters, each name after `prefix` (the relay's beside a path's own, in one benchmark).
  void Report(benchmark::State& state, const std::string& prefix = "") {
    if (nanoseconds_.empty()) return;
    const double median = Percentile(0.50);
    const double p99 = Percentile(0.99);
    state.counters[prefix + "median_us"] = median / 1000.0;
    state.counters[prefix + "p99_us"] = p99 / 1000.0;
    state.counters[prefix + "p99_per_median"] = median > 0 ? p99 / median : 0.0;
  }

 private:
  double Percentile(double fraction) {
    const auto at = nanoseconds_.begin() + static_cast<std::ptrdiff_t>(fraction * double(nanoseconds_.size() - 1));
    std::nth_element(nanoseconds_.begin(), at, nanoseconds_.end());
    return *at;
  }

  Clock::time_point start_;
  std::vector<double> nanoseconds_;
  double total_ = 0;
};

// What each round trip cost this process and the others together, between two readings:
// cpu_us_per_trip, and runs_per_trip (each wake-up costs a switch, and on one processor it is the
// round trip's own time).
inline void ReportUse(benchmark::State& state, const vm::testing::GroupUse& before, const vm::testing::GroupUse& after,
                      double trips, const std::string& prefix = "") {
  state.counters[prefix + "cpu_us_per_trip"] = static_cast<double>(after.ns - before.ns) / 1000.0 / trips;
  state.counters[prefix + "runs_per_trip"] = static_cast<double>(after.runs - before.runs) / trips;
}
inline void ReportUse(benchmark::State& state, const vm::testing::GroupUse& before, const vm::testing::GroupUse& after) {
  ReportUse(state, before, after, static_cast<double>(state.iterations()));
}

}  // namespace vm::bench
