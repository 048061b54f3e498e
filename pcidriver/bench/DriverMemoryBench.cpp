// The memory the driver program holds 5 s after large frames have gone, against its own figure
// before them, with a handle open throughout: 4 connections that send 48 MiB of 60 MiB frames and
// close, and 8 connections sending 3 control requests of 24 MiB each. Each row gives the driver's
// resident memory before, at its peak and after, in MB; "kept" is after less before.
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/MemoryAfterLoad.h"
#include "pcidriver/ControlCodes.h"
#include "pcidriver/TavrixPci.h"
#include "platform/com/remote/UnixSocket.h"
#include "platform/com/remote/Wire.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/kernel/DeviceProtocol.h"

namespace {

bool SendFrame(int fd, const vm::ipc::WireWriter& body) {
  vm::ipc::WireWriter frame;
  frame.U32(static_cast<uint32_t>(body.Size()));
  frame.Raw(body.Data().data(), body.Size());
  return vm::ipc::WriteAll(fd, frame.Data().data(), frame.Size());
}

// Reads one frame's payload; empty when the connection ended.
std::vector<uint8_t> ReceiveFrame(int fd) {
  uint8_t header[4];
  if (!vm::ipc::ReadAll(fd, header, 4)) return {};
  std::vector<uint8_t> payload(header[0] | header[1] << 8 | header[2] << 16 | uint32_t(header[3]) << 24);
  if (!vm::ipc::ReadAll(fd, payload.data(), payload.size())) return {};
  return payload;
}

// Runs `load` against the driver program with a handle of the first card open, and reports its
// memory 5 s after.
void Measure(benchmark::State& state, const std::function<bool(const std::string& card)>& load) {
  vm::kernel::RegisterDriverService(tavrixpci::kServiceName, tavrixpci::kInterfaceClass,
                                    std::string("\"") + VM_TAVRIXPCI_PROGRAM + "\" --idle-ms 300");
  const auto paths = vm::kernel::EnumerateDeviceInterfaces(tavrixpci::kInterfaceClass);
  auto keeper = paths.empty() ? nullptr : vm::kernel::DeviceFile::Open(paths[0], true);
  vm::ipc::UniqueFd probe = vm::ipc::ConnectUnixSocket(vm::kernel::DriverSocketPath(tavrixpci::kServiceName));
  const auto peer = probe.Valid() ? vm::ipc::GetPeerCredentials(probe.Get()) : std::nullopt;
  if (!keeper || !peer) {
    state.SkipWithError("the driver program could not be reached");
    return;
  }
  probe.Reset();
  for (auto _ : state) {
    if (!vm::bench::MeasureMemoryAfterLoad(state, peer->pid, [&] { return load(paths[0]); })) return;
  }
}

// 4 connections send 48 MiB of a 60 MiB frame each and close once the driver has read it.
void BM_DriverMemoryAfterUnfinishedFrames(benchmark::State& state) {
  Measure(state, [](const std::string&) {
    return vm::bench::SendUnfinishedFrames(vm::kernel::DriverSocketPath(tavrixpci::kServiceName), 4, 60u << 20,
                                           48u << 20);
  });
}
BENCHMARK(BM_DriverMemoryAfterUnfinishedFrames)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 8 connections, each with the card open, send 3 transactions of 24 MiB each (which the driver
// refuses as too long for a transaction once it has them whole), at once.
void BM_DriverMemoryAfterLargeRequests(benchmark::State& state) {
  Measure(state, [](const std::string& card) {
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
      clients.emplace_back([&] {
        vm::ipc::UniqueFd raw = vm::ipc::ConnectUnixSocket(vm::kernel::DriverSocketPath(tavrixpci::kServiceName));
        vm::ipc::WireWriter open;
        open.U8(vm::kernel::kFrameOpen);
        open.U8(1);
        open.Text(card);
        if (!raw.Valid() || !SendFrame(raw.Get(), open) || ReceiveFrame(raw.Get()).empty()) {
          ++failed;
          return;
        }
        const std::vector<uint8_t> input(24u << 20, 0);
        for (uint64_t id = 1; id <= 3; ++id) {
          vm::ipc::WireWriter io;
          io.U8(vm::kernel::kFrameIo);
          io.U64(id);
          io.U32(tavrixpci::IOCTL_TAVRIXPCI_ICM_TRANSACTION);
          io.U32(1024);
          io.Bytes(input);
          if (!SendFrame(raw.Get(), io) || ReceiveFrame(raw.Get()).empty()) ++failed;
        }
      });
    }
    for (auto& client : clients) client.join();
    return failed == 0;
  });
}
BENCHMARK(BM_DriverMemoryAfterLargeRequests)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
