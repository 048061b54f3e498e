// The estimate's totals, added on a thread of their own.
#include "EstimateAdder.h"

#include <algorithm>
#include <cmath>

#include "VELDMARK/core/NcArcSteps.h"
#include "platform/sys/Thread.h"

namespace veld::run_detail {

namespace {

// A move shorter than this along an axis leaves that axis out when the move is interpreted.
constexpr double kPruneTolerance = 1e-6;

}  // namespace

namespace {

// Adds the segments still to come of an arc, one at a time: each moves the masked axes (the
// prunable ones, the core's, leave out a move shorter than the prune tolerance), a move left
// without an axis or no longer than the tolerance counts none, and the sums go in order.
struct SegmentWalk {
  const NcArcData& a;
  NcArcSteps& steps;
  double tolerance;
  long double rate;
  bool prunable[4];
  double end[4];
  double minutes;
  double distance;

  void Add(const double from[4]) {
    long double sum = 0.0L;
    bool moves = false;
    for (int k = 0; k < steps.maskedCount; ++k) {
      const int i = steps.masked[k];
      if (prunable[k] && std::fabs(end[i] - from[i]) < kPruneTolerance) continue;
      const long double d = static_cast<long double>(end[i]) - from[i];
      sum += d * d;
      moves = true;
    }
    if (!moves) return;
    const long double length = std::sqrt(sum);
    if (std::fabs(length) <= tolerance) return;
    const double time = static_cast<double>(length / rate);
    if (time > 0) {
      minutes += time + kBlockOverheadMinutes;
      distance += static_cast<double>(length);
    }
  }
  // The next count segments, one at a time.
  void Walk(int32_t count) {
    for (int32_t n = 0; n < count && steps.remaining > 0; ++n) {
      double from[4];
      nc_arc_steps_advance(a, steps, end, from);
      Add(from);
    }
  }
};

// Segments shorter than this in the plane are walked one at a time: a segment's move along a
// plane axis falls below the prune tolerance near where the arc crosses that axis, which changes
// the segment's length by up to the tolerance's square over the length, negligible only for
// segments this long or longer.
constexpr double kShortestSummedChord = 1e-3;
// A per-segment move of an axis outside the plane this near the prune tolerance is walked: its
// segments may or may not leave the axis out, depending on the rounding of each.
constexpr double kPruneMargin = 1e-9;

}  // namespace

void AddArcSegments(const NcArcData& arc, int axes, double tolerance, EstimateSums& sums) {
  NcArcData a = arc;
  NcArcSteps steps;
  nc_arc_steps_begin(a, steps);
  const double rate = a.feed;
  // Without a usable rate no segment adds anything.
  if (!(rate > 0.0 && std::isfinite(rate))) return;
  SegmentWalk walk{a, steps, tolerance, rate, {}, {}, sums.minutes, sums.distance};
  // Every segment moves the axes of the same mask (listed by the steps, in order); the prune
  // tolerance applies to the core's axes.
  for (int k = 0; k < steps.maskedCount; ++k) walk.prunable[k] = steps.masked[k] < axes;
  for (int i = 0; i < 4; ++i) walk.end[i] = a.target.coords[i];
  // The segments between the first and the last are equal chords of the circle, each with the
  // same rise along the axes outside the plane: their sum has a closed form. The first (whose
  // rise may be a part of a step) and the last (which ends on the target, a part of a step in the
  // plane) are added as they come.
  const int32_t total = steps.remaining;
  const long double radius = std::hypot(static_cast<long double>(steps.vec[0]), static_cast<long double>(steps.vec[1]));
  const long double chord = 2.0L * radius * std::fabs(std::sin(static_cast<long double>(a.stepAngle) / 2.0L));
  bool summed = total > 2 && chord >= kShortestSummedChord;
  long double square = chord * chord;
  for (int k = 0; summed && k < steps.linearCount; ++k) {
    const int i = steps.linear[k];
    const double rise = std::fabs(a.centre.coords[i]);
    const bool pruned = i < axes && rise < kPruneTolerance;
    if (i < axes && std::fabs(rise - kPruneTolerance) <= kPruneMargin) summed = false;
    if (!pruned) square += static_cast<long double>(rise) * rise;
  }
  if (!summed) {
    walk.Walk(total);
  } else {
    walk.Walk(1);
    const long double length = std::sqrt(square);
    const int32_t middle = total - 2;
    if (length > tolerance) {
      const double time = static_cast<double>(length / walk.rate);
      if (time > 0) {
        walk.minutes += middle * (time + kBlockOverheadMinutes);
        walk.distance += middle * static_cast<double>(length);
      }
    }
    // The steps move on to the start of the last segment: the first segment's end turned by the
    // middle segments' angle, the axes outside the plane one step short of the target.
    const long double turn = static_cast<long double>(a.stepAngle) * middle;
    const long double c = std::cos(turn), s = std::sin(turn);
    const long double x = steps.vec[0], y = steps.vec[1];
    steps.vec[0] = static_cast<double>(x * c - y * s);
    steps.vec[1] = static_cast<double>(x * s + y * c);
    steps.current[steps.u] = a.centre.coords[steps.u] + steps.vec[0];
    steps.current[steps.v] = a.centre.coords[steps.v] + steps.vec[1];
    for (int k = 0; k < steps.linearCount; ++k) {
      const int i = steps.linear[k];
      steps.current[i] = a.target.coords[i] - a.centre.coords[i];
    }
    steps.remaining = 1;
    walk.Walk(1);
  }
  sums.minutes = walk.minutes;
  sums.distance = walk.distance;
}

EstimateAdder::EstimateAdder() = default;

EstimateAdder::~EstimateAdder() { End(); }

void EstimateAdder::Begin() {
  End();
  std::lock_guard<std::mutex> gathered(batchLock_);
  std::lock_guard<std::mutex> hold(lock_);
  sums_ = EstimateSums{};
  head_ = 0;
  count_.store(0);
  stop_ = false;
  adderWaits_ = false;
  runWaits_ = false;
  adding_ = false;
  batch_.clear();
  batch_.reserve(kBatch);
  // It does the run thread's work, at the run thread's priority.
  auto thread = std::make_unique<vm::sys::Thread>();
  if (thread->Start("EstimateAdder", [this] { Loop(); }, vm::sys::Priority::Highest)) {
    thread_ = std::move(thread);
  }
}

void EstimateAdder::Add(const Item& item, EstimateSums& sums) {
  if (item.arc) {
    AddArcSegments(item.data, item.axes, item.tolerance, sums);
  } else {
    sums.minutes += item.minutes + kBlockOverheadMinutes;
    sums.distance += item.length;
  }
}

void EstimateAdder::Push(const Item& item) {
  std::lock_guard<std::mutex> gathered(batchLock_);
  // A move with nothing before it waiting is added at once: it costs less than handing it over.
  // With nothing handed over the thread has put its sums back and waits for more.
  if (batch_.empty() && !item.arc && count_.load(std::memory_order_acquire) == 0) {
    Add(item, sums_);
    return;
  }
  batch_.push_back(item);
  if (batch_.size() >= kBatch) HandOver();
}

void EstimateAdder::HandOver() {
  if (batch_.empty()) return;
  std::unique_lock<std::mutex> hold(lock_);
  if (thread_ == nullptr) {
    for (const Item& item : batch_) Add(item, sums_);
    batch_.clear();
    return;
  }
  // The ring is made at the first hand-over: an estimate without arcs does not need it, and
  // memory new to the process costs a page fault a page.
  if (ring_.size() != kCapacity) ring_.resize(kCapacity);
  MakeRoom(hold, batch_.size());
  const size_t count = count_.load();
  for (size_t i = 0; i < batch_.size(); ++i) {
    ring_[(head_ + count + i) % ring_.size()] = batch_[i];
  }
  count_.store(count + batch_.size(), std::memory_order_release);
  batch_.clear();
  if (adderWaits_ && count_.load() >= kWakeAt) changed_.notify_all();
}

void EstimateAdder::AddMove(double minutes, double length) {
  Item item;
  item.minutes = minutes;
  item.length = length;
  Push(item);
}

void EstimateAdder::AddArc(const NcArcData& arc, int axes, double tolerance) {
  Item item;
  item.arc = true;
  item.axes = axes;
  item.tolerance = tolerance;
  item.data = arc;
  Push(item);
}

void EstimateAdder::MakeRoom(std::unique_lock<std::mutex>& hold, size_t room) {
  // This thread adds the oldest items itself rather than wait for the adder, which on a busy
  // machine may not get a processor for a while. It waits only while the adder adds a batch.
  while (count_.load() + room > ring_.size()) {
    if (adding_) {
      runWaits_ = true;
      changed_.wait(hold, [this] { return !adding_; });
      runWaits_ = false;
      continue;
    }
    AddOldest(hold);
  }
}

void EstimateAdder::AddOldest(std::unique_lock<std::mutex>& hold) {
  adding_ = true;
  const size_t first = head_;
  const size_t taken = std::min(count_.load(), kBatch);
  EstimateSums sums = sums_;
  hold.unlock();
  for (size_t i = 0; i < taken; ++i) Add(ring_[(first + i) % ring_.size()], sums);
  hold.lock();
  sums_ = sums;
  head_ = (first + taken) % ring_.size();
  // The items stay counted until they are added, so that their places are not handed out again.
  count_.fetch_sub(taken, std::memory_order_release);
  adding_ = false;
  if (runWaits_ || adderWaits_) changed_.notify_all();
}

void EstimateAdder::Loop() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    adderWaits_ = true;
    changed_.wait(hold, [this] { return stop_ || count_.load() >= kWakeAt; });
    // Everything handed over is added, a batch at a time, so that the run thread finds room
    // soon; a batch the run thread is adding itself is waited for.
    while (count_.load() > 0) {
      if (adding_) {
        changed_.wait(hold, [this] { return !adding_; });
        continue;
      }
      adderWaits_ = false;
      AddOldest(hold);
      adderWaits_ = true;
    }
    adderWaits_ = false;
    if (stop_) return;  // stopped, everything added
  }
}

EstimateSums EstimateAdder::End() {
  std::unique_ptr<vm::sys::Thread> thread;
  {
    std::lock_guard<std::mutex> gathered(batchLock_);
    HandOver();
    std::unique_lock<std::mutex> hold(lock_);
    stop_ = true;
    thread = std::move(thread_);
    // What is left is added here, with the adder's help when it comes.
    changed_.notify_all();
    MakeRoom(hold, ring_.size());
  }
  changed_.notify_all();
  if (thread != nullptr) thread->Join();
  std::lock_guard<std::mutex> hold(lock_);
  return sums_;
}

}  // namespace veld::run_detail
