/*
 * Measures how much resident memory a process keeps after a load on it has ended, and supplies one
 * such load, connections that announce a frame and then send a given number of bytes. A second
 * thread samples the process while the load runs on the calling thread, and the closing figure is
 * read after a settling pause.
 */
#include "bench/MemoryAfterLoad.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/com/remote/UnixSocket.h"
#include "platform/testing/ResidentMemory.h"

namespace vm::bench {

namespace {

constexpr auto kSettle = std::chrono::seconds(5);
constexpr auto kWatchStep = std::chrono::milliseconds(20);

// The process's resident memory in MB.
double ResidentMB(pid_t pid) { return vm::testing::ResidentKiB(pid) / 1024.0; }

}  // namespace

bool MeasureMemoryAfterLoad(benchmark::State& state, pid_t pid, const std::function<bool()>& load) {
  const double before = ResidentMB(pid);
  std::atomic<bool> done{false};
  // Starts at the first reading, so the peak is never below it; a spike shorter than the sampling
  // step can be missed.
  double peak = before;
  std::thread watch([&] {
    while (!done) {
      peak = std::max(peak, ResidentMB(pid));
      std::this_thread::sleep_for(kWatchStep);
    }
  });
  const bool loaded = load();
  done = true;
  // The join must precede reading peak, which is not atomic.
  watch.join();
  std::this_thread::sleep_for(kSettle);
  const double after = ResidentMB(pid);
  if (!loaded) {
    state.SkipWithError("the load failed");
    return false;
  }
  state.counters["before_MB"] = before;
  state.counters["peak_MB"] = peak;
  state.counters["after_MB"] = after;
  state.counters["kept_MB"] = after - before;
  return true;
}

bool SendUnfinishedFrames(const std::string& path, int connections, std::uint32_t frameBytes, std::size_t sentBytes) {
  // Length prefix, low byte first: 60 MiB (0x03C00000) goes out as 00 00 C0 03.
  const std::uint8_t announce[] = {std::uint8_t(frameBytes), std::uint8_t(frameBytes >> 8),
                                   std::uint8_t(frameBytes >> 16), std::uint8_t(frameBytes >> 24)};
  const std::vector<std::uint8_t> body(sentBytes, 'h');
  std::vector<vm::ipc::UniqueFd> hogs;
  for (int i = 0; i < connections; ++i) {
    hogs.push_back(vm::ipc::ConnectUnixSocket(path));
    if (!hogs.back().Valid() || !vm::ipc::WriteAll(hogs.back().Get(), announce, sizeof(announce)) ||
        !vm::ipc::WriteAll(hogs.back().Get(), body.data(), body.size()))
      return false;
  }
  // Returning closes the sockets, so first wait until the peer has taken every byte; a failing
  // ioctl also ends the wait.
  for (const auto& hog : hogs) {
    for (int unread = -1; ::ioctl(hog.Get(), SIOCOUTQ, &unread) == 0 && unread != 0;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vm::bench
