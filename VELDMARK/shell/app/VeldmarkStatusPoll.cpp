/*
 * Repeats a status pass on its own thread until the destructor sets the stop flag, wakes the
 * thread and joins it; without a core no thread starts.
 */
#include "VeldmarkStatusPoll.h"

#include <chrono>

#include "VELDMARK/core/CtlCore.h"

VeldmarkStatusPoll::VeldmarkStatusPoll(veld::CtlCore* core) : core_(core) {
  if (core_ != nullptr) thread_ = std::thread([this] { Loop(); });
}

VeldmarkStatusPoll::~VeldmarkStatusPoll() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void VeldmarkStatusPoll::Loop() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stop_) {
    // Unlocked during the pass, so the destructor can set stop_ meanwhile.
    hold.unlock();
    veld::ctl_update_status(core_);
    veld::ctl_poll(core_);
    veld::ctl_publish_positions(core_, 255);
    core_->refreshWanted.store(0);
    hold.lock();
    // The pause follows the pass: 20 ms of work gives a period of about 120 ms.
    wake_.wait_for(hold, std::chrono::milliseconds(100), [this] { return stop_; });
  }
}
