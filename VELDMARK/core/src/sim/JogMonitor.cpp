// The jog monitor thread and its action queue.
#include "VELDMARK/core/JogMonitor.h"

#include <atomic>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace {

constexpr int kWatchedWord = 2;  // inputs 64-95
constexpr uint32_t kScanPauseMs = 10;
// The further keys in the order they are examined (their bit number is their key code).
constexpr int kFurtherKeys[] = {16, 17, 25, 26, 18, 19, 20, 21, 22, 23, 24};

// Gives -1 for an empty word, which Scan takes as no key pressed; binary 1100 gives 2.
int LowestBit(uint32_t word) {
  for (int i = 0; i < 32; ++i) {
    if ((word >> i) & 1u) return i;
  }
  return -1;
}

}  // namespace

// One slot is kept free, because read_ equal to write_ means empty. A single slot could therefore
// hold nothing, hence the minimum of two.
JogActionQueue::JogActionQueue(size_t capacity) : entries_(capacity < 2 ? 2 : capacity) {}

size_t JogActionQueue::Size() const {
  // The size is added before subtracting so the unsigned value cannot drop below zero: with 6
  // slots, read_ 4 and write_ 1 the result is (1 + 6 - 4) % 6 = 3.
  return (write_ + entries_.size() - read_) % entries_.size();
}

void JogActionQueue::Push(const JogAction& action) {
  if ((write_ + 1) % entries_.size() == read_) {
    // Full: grow by four, copying the live entries in order so none is lost or reordered.
    std::vector<JogAction> grown(entries_.size() + 4);
    // Must be taken before the swap, since Size depends on the old slot count. A full queue of 4
    // slots holds 3 entries; it grows to 8 slots with read_ 0 and write_ 3.
    const size_t count = Size();
    for (size_t i = 0; i < count; ++i) grown[i] = entries_[(read_ + i) % entries_.size()];
    entries_.swap(grown);
    read_ = 0;
    write_ = count;
  }
  entries_[write_] = action;
  write_ = (write_ + 1) % entries_.size();
}

bool JogActionQueue::Pop(JogAction* action) {
  if (read_ == write_) return false;
  *action = entries_[read_];
  read_ = (read_ + 1) % entries_.size();
  return true;
}

bool JogActionQueue::Peek(JogAction* action) const {
  if (read_ == write_) return false;
  *action = entries_[read_];
  return true;
}

CJogMonitor::CJogMonitor() {
  // Opened before the thread starts, because Body waits on this event from its first pass.
  exit_ = vm::sys::OpenNamedEvent(kAppExitEventName, true, false);
  thread_.Start("JogMonitor", [this] { Body(); }, vm::sys::Priority::Normal);
}

CJogMonitor::~CJogMonitor() {
  stop_.Set();
  thread_.Join();
}

void CJogMonitor::Body() {
  for (;;) {
    const int which = vm::sys::WaitAny({&enable_, exit_.get(), &stop_});
    // Index 0 is enable_, the first in the list; the exit and stop events end the thread.
    // Reordering the list would change what this test means.
    if (which != 0) return;
    {
      std::lock_guard<std::mutex> hold(busyLock_);
      busy_ = true;
    }
    Scan();
    {
      std::lock_guard<std::mutex> hold(busyLock_);
      busy_ = false;
    }
    busyChanged_.notify_all();
    // The pause between scans is itself a wait on exit and stop, so the thread need not sit out
    // the pause before ending. A timeout is the normal result and leads to the next pass.
    if (vm::sys::WaitAny({exit_.get(), &stop_}, kScanPauseMs) != vm::sys::kWaitTimeout) return;
  }
}

uint32_t CJogMonitor::WatchedWord() const {
  CtlCore* core = target_.load();
  if (core == nullptr) return 0;
  // Written by the controller layer's input refresh without a lock.
  return std::atomic_ref<uint32_t>(core->inputStates.w[kWatchedWord]).load(
      std::memory_order_relaxed);
}

void CJogMonitor::Queue(int action, int key) {
  std::lock_guard<std::mutex> hold(queueLock_);
  queue_.Push(JogAction{action, key});
}

void CJogMonitor::Scan() {
  const uint32_t state = WatchedWord();
  uint32_t changed = previous_ ^ state;
  const uint32_t now = vm::sys::TickCount();
  if (changed == 0) {
    // Reached only when no watched input changed. The next repeat is counted from now, not from
    // the time it was due, so a late scan queues one repeat and not a burst.
    if (heldKey_ >= 0 && !vm::sys::TickIsAfter(nextRepeat_, now)) {
      Queue(kJogKeyRepeat, heldKey_);
      nextRepeat_ = now + kJogRepeatMs;
    }
    return;
  }
  // One jog key is held at a time. A change among the jog keys first releases the held one, then
  // presses the lowest still down: with key 3 held, pressing key 5 queues up 3 and down 3 again,
  // while pressing key 1 queues up 3 and down 1.
  if (changed & jogKeyMask_) {
    if (heldKey_ >= 0) {
      Queue(kJogKeyUp, heldKey_);
      heldKey_ = -1;
    }
    const int lowest = LowestBit(state & jogKeyMask_);
    if (lowest >= 0) {
      heldKey_ = lowest;
      Queue(kJogKeyDown, lowest);
      nextRepeat_ = now + kJogRepeatMs;
    }
    changed &= ~jogKeyMask_;
  }
  for (int key : kFurtherKeys) {
    if (changed == 0) break;
    const uint32_t bit = 1u << key;
    if (!(changed & bit)) continue;
    Queue((state & bit) ? kJogKeyDown : kJogKeyUp, key);
    changed &= ~bit;
  }
  previous_ = state;
}

// The target is stored even when the on state stays the same; the result is true only when that
// state changed.
bool CJogMonitor::Enable(CtlCore* target, bool on) {
  target_.store(target);
  if (enabled_ == on) return false;
  if (on) {
    enable_.Set();
  } else {
    // Reset comes before waiting for busy_ to clear, so that Body, back at its wait, is held there
    // instead of going round again.
    enable_.Reset();
    std::unique_lock<std::mutex> hold(busyLock_);
    busyChanged_.wait(hold, [this] { return !busy_; });
  }
  enabled_ = on;
  return true;
}

// Returns 0 for an empty queue and then leaves *key untouched, so a queued action needs a nonzero
// code to be told apart.
int CJogMonitor::PopAction(int* key) {
  std::lock_guard<std::mutex> hold(queueLock_);
  JogAction action;
  if (!queue_.Pop(&action)) return 0;
  if (key != nullptr) *key = action.key;
  return action.action;
}

int CJogMonitor::PeekAction(int* key) {
  std::lock_guard<std::mutex> hold(queueLock_);
  JogAction action;
  if (!queue_.Peek(&action)) return 0;
  if (key != nullptr) *key = action.key;
  return action.action;
}

bool CJogMonitor::HasWork() {
  if (PeekAction(nullptr) != 0) return true;
  return (WatchedWord() & jogKeyMask_) != 0;
}

}  // namespace veld
