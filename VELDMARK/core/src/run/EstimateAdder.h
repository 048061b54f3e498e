#pragma once
// The run-time estimate's totals, added up on a thread of their own: the run thread hands over
// a whole segmented arc and goes on interpreting while the adder works out the arc's segments.
// A move's time and length are added at once when nothing waits before them, or else handed over
// too: everything is added in the order it came, with the same arithmetic as in place.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "VELDMARK/core/NcBlock.h"

namespace vm::sys {
class Thread;
}

namespace veld::run_detail {

// The time a block takes beyond its motion, in minutes (5.66 ms).
inline constexpr double kBlockOverheadMinutes = 0.00009433333333333334;

struct EstimateSums {
  double minutes = 0;
  double distance = 0;
};

// Adds the segments a segmented arc is cut into, each as the run interprets it (the core's axes
// moving less than the prune tolerance left out, a move left without an axis dropped) and as the
// estimate adds a move up, in order, without making a block of any of them.
void AddArcSegments(const NcArcData& arc, int axes, double tolerance, EstimateSums& sums);

class EstimateAdder {
 public:
  EstimateAdder();
  ~EstimateAdder();
  EstimateAdder(const EstimateAdder&) = delete;
  EstimateAdder& operator=(const EstimateAdder&) = delete;

  // Starts from zero. Without a thread of its own (none could be made) the adder adds in place.
  void Begin();
  // A move of the given time (above 0) and length.
  void AddMove(double minutes, double length);
  // A segmented arc, on a machine of `axes` axes, moves shorter than `tolerance` counting none.
  void AddArc(const NcArcData& arc, int axes, double tolerance);
  // Waits until everything handed over is added, ends the thread and returns the totals.
  EstimateSums End();

 private:
  struct Item {
    bool arc = false;
    int axes = 0;
    double tolerance = 0;
    double minutes = 0;
    double length = 0;
    NcArcData data{};
  };
  // Items the run thread gathers before it hands them over together (the thread takes as many
  // at a time), and the most handed over and not yet added.
  static constexpr size_t kBatch = 64;
  static constexpr size_t kCapacity = 1024;
  // The adder, once it has added everything, sleeps until this many items wait: it is woken
  // seldom, for much work (a wake-up costs more than a batch of moves). The run thread, finding
  // the ring full, adds the oldest batch itself.
  static constexpr size_t kWakeAt = kCapacity / 2;

  void Push(const Item& item);
  // Hands the gathered items over; batchLock_ held.
  void HandOver();
  void Loop();
  // Adds the oldest batches on the calling thread until `room` places are free; lock_ held.
  void MakeRoom(std::unique_lock<std::mutex>& hold, size_t room);
  // Adds the oldest batch handed over, lock_ held (and let go while adding); nobody else adding.
  void AddOldest(std::unique_lock<std::mutex>& hold);
  static void Add(const Item& item, EstimateSums& sums);

  // The items gathered: taken by the run thread alone while the estimate runs (so never waited
  // for), and by End.
  std::mutex batchLock_;
  std::vector<Item> batch_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Item> ring_;
  size_t head_ = 0;  // the first item not yet added
  // Items handed over and not yet added (those being added included). While it is 0 and nothing
  // is gathered, the thread leaves the sums alone, and a move is added in place.
  std::atomic<size_t> count_{0};
  bool stop_ = false;
  bool adderWaits_ = false;  // the adder sleeps (until kWakeAt items wait, or a batch is added)
  bool runWaits_ = false;    // the run thread waits for a batch the adder is adding
  bool adding_ = false;      // a thread is adding the oldest batch, lock_ let go
  EstimateSums sums_;
  std::unique_ptr<vm::sys::Thread> thread_;
};

}  // namespace veld::run_detail
