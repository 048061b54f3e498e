#pragma once
// The machine's status read every 100 ms on a thread of its own: the positions are published and
// the simulated axes move on. The position view's poll thread does this once the program has
// that view; until then this one stands in for it.
#include <condition_variable>
#include <mutex>
#include <thread>

namespace veld {
struct CtlCore;
}

class VeldmarkStatusPoll {
 public:
  explicit VeldmarkStatusPoll(veld::CtlCore* core);
  // Stops the thread and waits for it.
  ~VeldmarkStatusPoll();
  VeldmarkStatusPoll(const VeldmarkStatusPoll&) = delete;
  VeldmarkStatusPoll& operator=(const VeldmarkStatusPoll&) = delete;

 private:
  void Loop();

  veld::CtlCore* core_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};
