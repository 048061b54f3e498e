#pragma once
// The jog monitor: a worker thread that watches the controller inputs 64-95 of the core (the jog
// keys of a pendant or panel wired to the controller) while the jog window has it enabled, and
// turns their changes into a queue of JogAction records for the jog window.
//
// Inputs 64-79 are jog keys with repeat (key codes 0-15: the lowest pressed key is the held one);
// inputs 80-90 are further keys reported with their bit number within the word as key code.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"

namespace veld {

struct CtlCore;

inline constexpr int kJogKeyDown = 1;
inline constexpr int kJogKeyRepeat = 2;
inline constexpr int kJogKeyUp = 3;
inline constexpr uint32_t kJogRepeatMs = 150;

struct JogAction {
  int32_t action = 0;  // kJogKeyDown, kJogKeyRepeat, kJogKeyUp
  int32_t key = 0;
};

// The queue of actions: a ring that grows (keeping its entries in order) instead of overwriting.
class JogActionQueue {
 public:
  explicit JogActionQueue(size_t capacity = 32);
  void Push(const JogAction& action);
  // False when empty.
  bool Pop(JogAction* action);
  bool Peek(JogAction* action) const;
  size_t Capacity() const { return entries_.size(); }
  size_t Size() const;

 private:
  std::vector<JogAction> entries_;
  size_t read_ = 0;
  size_t write_ = 0;
};

// The axes of axisMask that may be jogged in the requested directions (directionMask bit set =
// negative): none while interlock bit 0 is set; an axis on a limit switch only away from it; with
// `NoJogUntilHomed` on and the machine not homed only axes leaving a limit (when there is none the
// application is asked to tell the operator to home first).
int ctl_jog_key_state(CtlCore* core, int axisMask, int directionMask);

class CJogMonitor {
 public:
  // Creates the queue and starts the thread (it waits until enabled).
  CJogMonitor();
  CJogMonitor(const CJogMonitor&) = delete;
  CJogMonitor& operator=(const CJogMonitor&) = delete;
  // Stops and joins the thread.
  ~CJogMonitor();

  // Watches target's inputs while on. False when the monitor already is in that state. Turning
  // it off returns only after a scan in progress has finished.
  bool Enable(CtlCore* target, bool on);
  // The oldest action (its key into *key), or 0 when none is queued.
  int PopAction(int* key);
  // The same without taking it.
  int PeekAction(int* key);
  // An action is queued or a jog key is pressed.
  bool HasWork();

 private:
  void Body();
  void Scan();
  void Queue(int action, int key);
  uint32_t WatchedWord() const;

  vm::sys::Event enable_{true, false};
  vm::sys::Event stop_{true, false};
  std::shared_ptr<vm::sys::Event> exit_;
  std::mutex queueLock_;
  JogActionQueue queue_;
  std::mutex busyLock_;
  std::condition_variable busyChanged_;
  bool busy_ = false;
  bool enabled_ = false;
  std::atomic<CtlCore*> target_{nullptr};
  uint32_t previous_ = 0;
  uint32_t jogKeyMask_ = 0xFFFF;
  int heldKey_ = -1;
  uint32_t nextRepeat_ = 0;
  vm::sys::Thread thread_;
};

}  // namespace veld
