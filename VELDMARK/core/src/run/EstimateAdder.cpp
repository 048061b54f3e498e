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

void AddArcSegments(const NcArcData& arc, int axes, double tolerance, EstimateSums& sums) {
  NcArcData a = arc;
  NcArcSteps steps;
  nc_arc_steps_begin(a, steps);
  const double rate = a.feed;
  // Without a usable rate no segment adds anything.
  if (!(rate > 0.0 && std::isfinite(rate))) return;
  const long double longRate = rate;
  // Every segment moves the axes of the same mask (listed by the steps, in order); the prune
  // tolerance applies to the core's axes.
  const int movedCount = steps.maskedCount;
  bool prunable[4];
  for (int k = 0; k < movedCount; ++k) prunable[k] = steps.masked[k] < axes;
  double end[4];
  for (int i = 0; i < 4; ++i) end[i] = a.target.coords[i];
  double minutesTotal = sums.minutes;
  double distanceTotal = sums.distance;
  // The segments go a group at a time: first where each starts and ends, one after the other;
  // then the length and time of each, which do not depend on each other, so that the processor
  // works on several at once; then their sums, in order. The arithmetic is a single segment's.
  constexpr int kGroup = 16;
  double starts[kGroup][4];
  double ends[kGroup][4];
  double minutes[kGroup];
  double lengths[kGroup];
  while (steps.remaining > 0) {
    const int count = std::min<int32_t>(steps.remaining, kGroup);
    for (int j = 0; j < count; ++j) {
      double from[4];
      nc_arc_steps_advance(a, steps, end, from);
      for (int k = 0; k < movedCount; ++k) {
        starts[j][k] = from[steps.masked[k]];
        ends[j][k] = end[steps.masked[k]];
      }
    }
    for (int j = 0; j < count; ++j) {
      minutes[j] = 0;
      long double sum = 0.0L;
      bool moves = false;
      for (int k = 0; k < movedCount; ++k) {
        if (prunable[k] && std::fabs(ends[j][k] - starts[j][k]) < kPruneTolerance) continue;
        const long double d = static_cast<long double>(ends[j][k]) - starts[j][k];
        sum += d * d;
        moves = true;
      }
      if (!moves) continue;
      const long double length = std::sqrt(sum);
      if (std::fabs(length) <= tolerance) continue;
      minutes[j] = static_cast<double>(length / longRate);
      lengths[j] = static_cast<double>(length);
    }
    for (int j = 0; j < count; ++j) {
      if (minutes[j] > 0) {
        minutesTotal += minutes[j] + kBlockOverheadMinutes;
        distanceTotal += lengths[j];
      }
    }
  }
  sums.minutes = minutesTotal;
  sums.distance = distanceTotal;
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
