#pragma once
// What one end of a channel received, for a test to wait on, and a connected pair of sockets to
// make the channel's two ends of.
#include "platform/com/remote/Channel.h"

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vm::testing {

struct Received {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<std::uint8_t>> frames;
  std::optional<vm::ipc::CloseReason> closed;

  vm::ipc::Channel::Handlers Handlers() {
    return {[this](std::vector<std::uint8_t>&& payload) {
              std::lock_guard<std::mutex> hold(lock);
              frames.push_back(std::move(payload));
              changed.notify_all();
            },
            [this](vm::ipc::CloseReason reason) {
              std::lock_guard<std::mutex> hold(lock);
              closed = reason;
              changed.notify_all();
            }};
  }
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(20), done);
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return frames.size();
  }
};

inline std::pair<vm::ipc::UniqueFd, vm::ipc::UniqueFd> SocketPair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {vm::ipc::UniqueFd(fds[0]), vm::ipc::UniqueFd(fds[1])};
}

}  // namespace vm::testing
