// ICM transactions per second: a host's DeviceIoControl through the driver program and the
// simulated card and back, next to the same transaction inside one process (the driver model
// called directly, its work run on the calling thread) and the bare round trip of a few bytes
// over a Unix socket between two processes, which bounds any design with a driver process. Each
// also gives the median and 99th percentile of its round trips.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <filesystem>
#include <string>

#include "bench/RoundTripTimes.h"
#include "pcidriver/ControlCodes.h"
#include "pcidriver/TavrixPci.h"
#include "pcidriver/simcard/SimulatedCard.h"
#include "platform/com/remote/UnixSocket.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/kernel/DeviceProtocol.h"

namespace {

// Keyword 42, read, three request words: the card's responder answers them back.
const std::vector<uint8_t> kIcm{42, 0, 0, 0xFF, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};

std::unique_ptr<vm::kernel::DeviceFile> OpenFirstCard() {
  vm::kernel::RegisterDriverService(tavrixpci::kServiceName, tavrixpci::kInterfaceClass,
                                    std::string("\"") + VM_TAVRIXPCI_PROGRAM + "\" --idle-ms 300");
  auto paths = vm::kernel::EnumerateDeviceInterfaces(tavrixpci::kInterfaceClass);
  return paths.empty() ? nullptr : vm::kernel::DeviceFile::Open(paths[0], true);
}

// The same path without the card: the capability request.
void BM_CapabilityThroughDriverProcess(benchmark::State& state) {
  auto device = OpenFirstCard();
  if (!device) {
    state.SkipWithError("the driver program could not be reached");
    return;
  }
  const uint8_t input[4] = {};
  uint8_t output[8];
  uint32_t returned = 0;
  vm::bench::RoundTripTimes times;
  for (auto _ : state) {
    times.Begin();
    vm::kernel::DeviceIoControl(device.get(), tavrixpci::IOCTL_TAVRIXPCI_GET_CAPABILITY, input, 4, output, 8, &returned);
    times.End();
  }
  state.SetItemsProcessed(state.iterations());
  times.Report(state);
}
BENCHMARK(BM_CapabilityThroughDriverProcess)->UseRealTime();

void BM_IcmThroughDriverProcess(benchmark::State& state) {
  auto device = OpenFirstCard();
  if (!device) {
    state.SkipWithError("the driver program could not be reached");
    return;
  }
  std::vector<uint8_t> reply(1024);
  uint32_t returned = 0;
  vm::bench::RoundTripTimes times;
  for (auto _ : state) {
    times.Begin();
    bool ok = vm::kernel::DeviceIoControl(device.get(), tavrixpci::IOCTL_TAVRIXPCI_ICM_TRANSACTION, kIcm.data(),
                                          static_cast<uint32_t>(kIcm.size()), reply.data(), 1024, &returned);
    times.End();
    if (!ok || tavrixpci::GetWord(reply, 0) != 0) {
      state.SkipWithError("transaction failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  times.Report(state);
}
BENCHMARK(BM_IcmThroughDriverProcess)->UseRealTime();

void BM_IcmInOneProcess(benchmark::State& state) {
  tavrixpci::sim::SimulatedCard card;
  auto driver = tavrixpci::DriverEntry();
  vm::kernel::Device* device = nullptr;
  if (driver->AddDevice(card, &device) != vm::kernel::STATUS_SUCCESS) {
    state.SkipWithError("no device");
    return;
  }
  vm::bench::RoundTripTimes times;
  for (auto _ : state) {
    times.Begin();
    auto request = vm::kernel::Request::MakeDeviceControl(tavrixpci::IOCTL_TAVRIXPCI_ICM_TRANSACTION, kIcm, 1024);
    device->Dispatch(request, vm::kernel::Device::DispatchMode::CallerRuns);
    request->WaitForCompletion();
    times.End();
    if (tavrixpci::GetWord(request->Output(), 0) != 0) {
      state.SkipWithError("transaction failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  times.Report(state);
}
BENCHMARK(BM_IcmInOneProcess)->UseRealTime();

// What two idle cards and their driver cost: the processor time this process takes (firmware
// threads, the driver's workers and deferred routine) during one second of doing nothing,
// reported as the counter cpu_percent (of one core).
void BM_IdleTwoCards(benchmark::State& state) {
  tavrixpci::sim::CardConfig second;
  second.deviceId = 1;
  tavrixpci::sim::SimulatedCard cards[2] = {tavrixpci::sim::SimulatedCard(), tavrixpci::sim::SimulatedCard(second)};
  auto driver = tavrixpci::DriverEntry();
  for (auto& card : cards) {
    if (driver->AddDevice(card) != vm::kernel::STATUS_SUCCESS) {
      state.SkipWithError("no device");
      return;
    }
  }
  double busy = 0;
  for (auto _ : state) {
    timespec before{}, after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    busy += double(after.tv_sec - before.tv_sec) + double(after.tv_nsec - before.tv_nsec) / 1e9;
  }
  state.counters["cpu_percent"] = 100.0 * busy / double(state.iterations());
  driver->Unload();
}
BENCHMARK(BM_IdleTwoCards)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
