#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/com/remote/UnixSocket.h"
#include "platform/kernel/Device.h"
#include "platform/kernel/DeviceHost.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/kernel/ServiceKey.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"
#include "platform/testing/Eventually.h"

namespace vm::kernel {
namespace {

class FakeRange final : public BusRange {
 public:
  explicit FakeRange(uint32_t length) : words_(length / 4) {}
  uint32_t Length() const override { return static_cast<uint32_t>(words_.size() * 4); }
  uint32_t Read32(uint32_t offset) override { return offset / 4 < words_.size() ? words_[offset / 4].load() : 0; }
  void Write32(uint32_t offset, uint32_t value) override {
    if (offset / 4 < words_.size()) words_[offset / 4] = value;
  }

 private:
  std::vector<std::atomic<uint32_t>> words_;
};

class FakeFunction final : public PciFunction {
 public:
  size_t ReadConfig(uint32_t offset, std::span<uint8_t> out) override {
    const uint8_t header[4] = {0x34, 0x12, 0x02, 0x00};
    size_t n = 0;
    for (; n < out.size(); ++n) out[n] = offset + n < 4 ? header[offset + n] : 0;
    return n;
  }
  std::vector<ResourceDescriptor> Resources() override {
    return {{ResourceType::Memory, 0, 64, &memory}, {ResourceType::Interrupt, 5, 0, nullptr}};
  }
  void ConnectInterrupt(std::function<void()> raise) override {
    std::lock_guard<std::mutex> hold(lock);
    line = std::move(raise);
  }
  void DisconnectInterrupt() override {
    std::lock_guard<std::mutex> hold(lock);
    line = nullptr;
  }
  void Raise() {
    std::lock_guard<std::mutex> hold(lock);
    if (line) line();
  }
  FakeRange memory{64};
  std::mutex lock;
  std::function<void()> line;
};

// A tiny driver: control requests go to a work item that completes them under a wait lock;
// the interrupt counts and its deferred routine runs under the synchronisation scope.
struct TinyDriver {
  std::atomic<int> prepared{0};
  std::atomic<int> isrRuns{0};
  std::atomic<int> dpcRuns{0};
  std::atomic<int> insideWork{0};
  std::atomic<int> maxInsideWork{0};
  WaitLock* waitLock = nullptr;
  std::mutex pendingLock;
  std::vector<RequestPtr> pending;
  std::vector<std::thread::id> workThreads;  // guarded by pendingLock, one per request run
  std::vector<WorkItem*> items;
  Interrupt* interrupt = nullptr;
  // The handle and process of the last request completed.
  std::atomic<const void*> lastHandle{nullptr};
  std::atomic<int> lastProcess{0};

  NTSTATUS Add(DeviceInit& init) {
    PnpPowerCallbacks pnp;
    pnp.prepareHardware = [this](Device&, const std::vector<ResourceDescriptor>& resources) {
      prepared = static_cast<int>(resources.size());
      return STATUS_SUCCESS;
    };
    Device* device = nullptr;
    NTSTATUS status = Device::Create(init, std::move(pnp), &device);
    if (!NT_SUCCESS(status)) return status;
    device->CreateWaitLock(&waitLock);
    for (int i = 0; i < 8; ++i) {
      WorkItemConfig config;
      config.callback = [this](WorkItem&) {
        WaitLockHolder hold(*waitLock);
        int inside = insideWork.fetch_add(1) + 1;
        int seen = maxInsideWork.load();
        while (inside > seen && !maxInsideWork.compare_exchange_weak(seen, inside)) {
        }
        RequestPtr request;
        {
          std::lock_guard<std::mutex> lock(pendingLock);
          request = pending.back();
          pending.pop_back();
          workThreads.push_back(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        insideWork.fetch_sub(1);
        lastHandle = request->Handle();
        lastProcess = request->Process();
        request->CompleteWithInformation(STATUS_SUCCESS, 1);
      };
      WorkItem* item = nullptr;
      device->CreateWorkItem(std::move(config), &item);
      items.push_back(item);
    }
    QueueConfig queue;
    queue.ioDeviceControl = [this](Queue&, const RequestPtr& request, size_t, size_t, uint32_t code) {
      {
        std::lock_guard<std::mutex> lock(pendingLock);
        pending.push_back(request);
      }
      items[code % items.size()]->Enqueue();
    };
    device->CreateDefaultQueue(std::move(queue), nullptr);
    InterruptConfig interruptConfig;
    interruptConfig.isr = [this](Interrupt& i, uint32_t) {
      isrRuns.fetch_add(1);
      i.QueueDpc();
      return true;
    };
    interruptConfig.dpc = [this](Interrupt&, Device&) { dpcRuns.fetch_add(1); };
    device->CreateInterrupt(std::move(interruptConfig), &interrupt);
    return device->CreateDeviceInterface("{A08B63E5-AAD0-4C64-88AB-1BB69EF92740}");
  }
};

TEST(DeviceTest, RequestsRunOnWorkItemsOneAtATimeUnderTheWaitLock) {
  FakeFunction function;
  TinyDriver tiny;
  DriverConfig config;
  config.deviceAdd = [&tiny](Driver&, DeviceInit& init) { return tiny.Add(init); };
  Driver driver(config);
  Device* device = nullptr;
  ASSERT_EQ(driver.AddDevice(function, &device), STATUS_SUCCESS);
  EXPECT_EQ(tiny.prepared.load(), 2);
  EXPECT_EQ(device->InterfacePaths().at(0),
            "\\\\?\\pci#ven_1234&dev_0002&subsys_00000000&rev_00#0#{a08b63e5-aad0-4c64-88ab-1bb69ef92740}");

  std::vector<RequestPtr> requests;
  for (uint32_t i = 0; i < 8; ++i) {
    requests.push_back(Request::MakeDeviceControl(i, std::vector<uint8_t>{1}, 4));
    device->Dispatch(requests.back());
  }
  for (auto& r : requests) {
    ASSERT_TRUE(r->WaitForCompletion(5000));
    EXPECT_EQ(r->Information(), 1u);
  }
  EXPECT_EQ(tiny.maxInsideWork.load(), 1);

  function.Raise();
  function.Raise();
  EXPECT_EQ(tiny.isrRuns.load(), 2);
  for (int i = 0; i < 5000 && tiny.dpcRuns.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(tiny.dpcRuns.load(), 1);

  driver.Unload();
  // A stopped device refuses requests and no longer takes interrupts.
  function.Raise();
  EXPECT_EQ(tiny.isrRuns.load(), 2);
}

TEST(DeviceTest, CallerRunsDispatchRunsTheWorkOnTheCallingThreadStillOneAtATime) {
  FakeFunction function;
  TinyDriver tiny;
  DriverConfig config;
  config.deviceAdd = [&tiny](Driver&, DeviceInit& init) { return tiny.Add(init); };
  Driver driver(config);
  Device* device = nullptr;
  ASSERT_EQ(driver.AddDevice(function, &device), STATUS_SUCCESS);

  // Done when the dispatch returns, on this thread.
  auto here = Request::MakeDeviceControl(1, std::vector<uint8_t>{1}, 4);
  device->Dispatch(here, Device::DispatchMode::CallerRuns);
  EXPECT_TRUE(here->IsCompleted());
  EXPECT_EQ(here->Information(), 1u);
  // A queued dispatch still runs on a worker.
  auto queued = Request::MakeDeviceControl(2, std::vector<uint8_t>{1}, 4);
  device->Dispatch(queued);
  ASSERT_TRUE(queued->WaitForCompletion(5000));
  {
    std::lock_guard<std::mutex> hold(tiny.pendingLock);
    ASSERT_EQ(tiny.workThreads.size(), 2u);
    EXPECT_EQ(tiny.workThreads[0], std::this_thread::get_id());
    EXPECT_NE(tiny.workThreads[1], std::this_thread::get_id());
  }

  // Callers on several threads, beside queued requests: each request runs once, and the wait
  // lock still lets one in at a time. (Each thread and each queued request has a work item of its
  // own: the tiny driver counts on one run per enqueue.)
  constexpr uint32_t kEach = 20;
  std::vector<RequestPtr> requests;
  std::mutex requestsLock;
  for (uint32_t code = 4; code < 8; ++code) {
    requests.push_back(Request::MakeDeviceControl(code, std::vector<uint8_t>{1}, 4));
    device->Dispatch(requests.back());
  }
  std::vector<std::thread> callers;
  for (uint32_t t = 1; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (uint32_t i = 0; i < kEach; ++i) {
        auto request = Request::MakeDeviceControl(t, std::vector<uint8_t>{1}, 4);
        {
          std::lock_guard<std::mutex> hold(requestsLock);
          requests.push_back(request);
        }
        device->Dispatch(request, Device::DispatchMode::CallerRuns);
      }
    });
  }
  for (auto& caller : callers) caller.join();
  ASSERT_EQ(requests.size(), 4u + 3u * kEach);
  for (auto& r : requests) {
    ASSERT_TRUE(r->WaitForCompletion(5000));
    EXPECT_EQ(r->Information(), 1u);
    EXPECT_EQ(r->RefusedCompletions(), 0);
  }
  EXPECT_EQ(tiny.maxInsideWork.load(), 1);
  driver.Unload();
}

TEST(DeviceHostTest, ServesHandlesAndClosesThemWhenStopped) {
  FakeFunction function;
  TinyDriver tiny;
  DriverConfig config;
  config.deviceAdd = [&tiny](Driver&, DeviceInit& init) { return tiny.Add(init); };
  Driver driver(config);
  ASSERT_EQ(driver.AddDevice(function), STATUS_SUCCESS);
  // Registered, but the host below already listens, so nothing is started.
  ASSERT_TRUE(RegisterDriverService("Tiny", "{A08B63E5-AAD0-4C64-88AB-1BB69EF92740}", "\"/nonexistent/tiny\""));
  DeviceHost host(driver, "Tiny", 60000);
  std::string error;
  ASSERT_TRUE(host.Listen(&error)) << error;
  std::thread runner([&host] { host.Run(); });

  auto paths = EnumerateDeviceInterfaces("{a08b63e5-aad0-4c64-88ab-1bb69ef92740}", &error);
  ASSERT_EQ(paths.size(), 1u) << error;
  auto file = DeviceFile::Open(paths[0], true, &error);
  ASSERT_TRUE(file) << error;
  uint8_t out[4] = {};
  uint32_t returned = 0;
  const uint8_t in[1] = {1};
  EXPECT_TRUE(DeviceIoControl(file.get(), 3, in, 1, out, 4, &returned));
  EXPECT_EQ(returned, 1u);
  EXPECT_EQ(host.OpenHandles(), 1);

  host.Stop();
  runner.join();
  for (int i = 0; i < 5000 && file->Connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(file->Connected());
  auto late = file->Start(3, in, 4);
  EXPECT_TRUE(late->Wait(0));
  EXPECT_EQ(late->Status(), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(DeviceFile::Open(paths[0], true));  // nothing listens and the program does not exist
  UnregisterDriverService("Tiny", "{A08B63E5-AAD0-4C64-88AB-1BB69EF92740}");
}

// A handle that closes is cleaned up after with its own identity and its program's process, which
// its requests carried, and with whether that program still holds another handle on the device:
// of a program's two handles the first to close is not its last, the second is.
TEST(DeviceHostTest, AClosedHandleIsCleanedUpWithItsProcessAndWhetherItWasTheProcesssLast) {
  FakeFunction function;
  TinyDriver tiny;
  DriverConfig config;
  config.deviceAdd = [&tiny](Driver&, DeviceInit& init) { return tiny.Add(init); };
  Driver driver(config);
  ASSERT_EQ(driver.AddDevice(function), STATUS_SUCCESS);
  std::mutex lock;
  std::vector<Device::FileClose> closes;
  driver.Devices().front()->SetFileCleanup([&](Device&, const Device::FileClose& close) {
    std::lock_guard<std::mutex> hold(lock);
    closes.push_back(close);
  });
  ASSERT_TRUE(RegisterDriverService("Tiny", "{A08B63E5-AAD0-4C64-88AB-1BB69EF92740}", "\"/nonexistent/tiny\""));
  DeviceHost host(driver, "Tiny", 60000);
  std::string error;
  ASSERT_TRUE(host.Listen(&error)) << error;
  std::thread runner([&host] { host.Run(); });

  auto paths = EnumerateDeviceInterfaces("{a08b63e5-aad0-4c64-88ab-1bb69ef92740}", &error);
  ASSERT_EQ(paths.size(), 1u) << error;
  auto first = DeviceFile::Open(paths[0], true, &error);
  auto second = DeviceFile::Open(paths[0], true, &error);
  ASSERT_TRUE(first && second) << error;
  uint8_t out[4] = {};
  uint32_t returned = 0;
  const uint8_t in[1] = {1};
  ASSERT_TRUE(DeviceIoControl(first.get(), 3, in, 1, out, 4, &returned));
  const void* firstHandle = nullptr;
  auto closed = [&](size_t n) {
    return vm::testing::Eventually([&] {
      std::lock_guard<std::mutex> hold(lock);
      return closes.size() >= n;
    });
  };
  first.reset();
  ASSERT_TRUE(closed(1));
  second.reset();
  ASSERT_TRUE(closed(2));
  {
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].process, static_cast<int>(::getpid()));
    EXPECT_FALSE(closes[0].lastOfProcess) << "the second handle was still open";
    EXPECT_EQ(closes[1].process, static_cast<int>(::getpid()));
    EXPECT_TRUE(closes[1].lastOfProcess);
    EXPECT_NE(closes[0].handle, closes[1].handle);
    firstHandle = closes[0].handle;
  }
  EXPECT_EQ(tiny.lastHandle.load(), firstHandle) << "the request carried its handle";
  EXPECT_EQ(tiny.lastProcess.load(), static_cast<int>(::getpid())) << "and its process";
  host.Stop();
  runner.join();
  UnregisterDriverService("Tiny", "{A08B63E5-AAD0-4C64-88AB-1BB69EF92740}");
}

// A driver started for an opener that is slow to connect (a busy machine) is still there when it
// comes: the idle time counts from the last handle's close, not from the start. Once the opener
// has come and gone, the driver ends after the idle time. The idle time runs on the process clock,
// moved here by hand.
TEST(DeviceHostTest, TheIdleTimeCountsOnlyOnceAHandleWasOpen) {
  vm::sys::ManualClock clock;
  vm::sys::ScopedClock scoped(clock);
  FakeFunction function;
  TinyDriver tiny;
  DriverConfig config;
  config.deviceAdd = [&tiny](Driver&, DeviceInit& init) { return tiny.Add(init); };
  Driver driver(config);
  ASSERT_EQ(driver.AddDevice(function), STATUS_SUCCESS);
  ASSERT_TRUE(RegisterDriverService("Tiny", "{A08B63E5-AAD0-4C64-88AB-1BB69EF92740}", "\"/nonexistent/tiny\""));
  constexpr uint32_t kIdleMs = 20;
  DeviceHost host(driver, "Tiny", kIdleMs);
  std::string error;
  ASSERT_TRUE(host.Listen(&error)) << error;
  std::atomic<bool> ended{false};
  std::thread runner([&] {
    host.Run();
    ended.store(true);
  });
  // Fifteen idle times pass with no opener: the driver still waits for its first one.
  clock.WaitForWaiters(1);
  clock.Advance(15 * kIdleMs);
  clock.WaitForWaiters(1);
  EXPECT_FALSE(ended.load()) << "the driver ended before its first opener came";

  // The opener's connection holds the driver while it lists and opens (each connects once more).
  const std::filesystem::path socketPath = DriverSocketPath("Tiny", &error);
  vm::ipc::UniqueFd opener = vm::ipc::ConnectUnixSocket(socketPath);
  ASSERT_TRUE(opener.Valid());
  auto paths = EnumerateDeviceInterfaces("{a08b63e5-aad0-4c64-88ab-1bb69ef92740}", &error);
  ASSERT_EQ(paths.size(), 1u) << error;
  auto file = DeviceFile::Open(paths[0], true, &error);
  ASSERT_TRUE(file) << error;
  uint8_t out[4] = {};
  uint32_t returned = 0;
  const uint8_t in[1] = {1};
  EXPECT_TRUE(DeviceIoControl(file.get(), 3, in, 1, out, 4, &returned));
  file.reset();
  opener.Reset();
  // Once the last handle is closed, one idle time ends it.
  vm::testing::Eventually([&] { return host.OpenHandles() == 0; });
  clock.WaitForWaiters(1);
  EXPECT_FALSE(ended.load());
  clock.Advance(kIdleMs);
  runner.join();
  EXPECT_TRUE(ended.load());
  UnregisterDriverService("Tiny", "{A08B63E5-AAD0-4C64-88AB-1BB69EF92740}");
}

// A driver going idle stops listening: a connection it had not yet taken in is closed unanswered.
// Listing and opening then connect once more and reach the driver that listens in its place.
TEST(DeviceHostTest, AConnectionClosedUnansweredIsMadeOnceMore) {
  FakeFunction function;
  TinyDriver tiny;
  DriverConfig config;
  config.deviceAdd = [&tiny](Driver&, DeviceInit& init) { return tiny.Add(init); };
  Driver driver(config);
  ASSERT_EQ(driver.AddDevice(function), STATUS_SUCCESS);
  ASSERT_TRUE(RegisterDriverService("Tiny", "{A08B63E5-AAD0-4C64-88AB-1BB69EF92740}", "\"/nonexistent/tiny\""));
  std::string error;
  const std::filesystem::path socketPath = DriverSocketPath("Tiny", &error);
  ASSERT_FALSE(socketPath.empty()) << error;

  struct Round {
    const char* what;
    std::function<bool()> call;
  };
  std::vector<std::string> paths;
  std::unique_ptr<DeviceFile> file;
  const Round rounds[] = {
      {"listing", [&] {
         paths = EnumerateDeviceInterfaces("{a08b63e5-aad0-4c64-88ab-1bb69ef92740}", &error);
         return paths.size() == 1;
       }},
      {"opening", [&] {
         file = DeviceFile::Open(paths.empty() ? std::string() : paths[0], true, &error);
         return file != nullptr;
       }},
  };
  for (const Round& round : rounds) {
    // The dying driver: takes one connection in, gives its place to the host, then closes it.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    std::filesystem::create_directories(socketPath.parent_path());
    std::filesystem::remove(socketPath);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(listener, 4), 0);
    DeviceHost host(driver, "Tiny", 60000);
    std::thread runner;
    std::thread dying([&] {
      const int taken = ::accept(listener, nullptr, nullptr);
      if (taken < 0) return;  // the call never connected
      std::filesystem::remove(socketPath);
      std::string listenError;
      EXPECT_TRUE(host.Listen(&listenError)) << listenError;
      runner = std::thread([&host] { host.Run(); });
      ::close(taken);
    });
    EXPECT_TRUE(round.call()) << round.what << ": " << error;
    ::shutdown(listener, SHUT_RDWR);  // ends a wait for a connection that never came
    dying.join();
    ::close(listener);
    file.reset();
    host.Stop();
    if (runner.joinable()) runner.join();
  }
  UnregisterDriverService("Tiny", "{A08B63E5-AAD0-4C64-88AB-1BB69EF92740}");
}

// A device on another bus with names inside it: "\\echo" answers a read with what the last
// write left; a read with nothing to give stays pending until cancelled or the device goes.
struct PipeDriver {
  std::mutex lock;
  std::vector<uint8_t> stored;
  std::vector<RequestPtr> parked;

  NTSTATUS Add(DeviceInit& init) {
    Device* device = nullptr;
    NTSTATUS status = Device::Create(init, {}, &device);
    if (!NT_SUCCESS(status)) return status;
    device->SetFileCreate([](Device&, const std::string& name) {
      return name == "\\echo" ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
    });
    QueueConfig queue;
    queue.ioWrite = [this](Queue&, const RequestPtr& request, size_t length) {
      std::span<uint8_t> in;
      request->RetrieveInputBuffer(1, &in);
      std::lock_guard<std::mutex> hold(lock);
      stored.assign(in.begin(), in.end());
      request->CompleteWithInformation(request->FileName() == "\\echo" ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER,
                                       length);
    };
    queue.ioRead = [this](Queue&, const RequestPtr& request, size_t length) {
      std::lock_guard<std::mutex> hold(lock);
      if (stored.empty()) {
        if (request->MarkCancelable([](const RequestPtr& r) { r->Complete(STATUS_CANCELLED); }) == STATUS_CANCELLED) {
          request->Complete(STATUS_CANCELLED);
        } else {
          parked.push_back(request);
        }
        return;
      }
      std::span<uint8_t> out;
      request->RetrieveOutputBuffer(1, &out);
      const size_t n = std::min(length, stored.size());
      std::copy_n(stored.begin(), n, out.begin());
      stored.clear();
      request->CompleteWithInformation(STATUS_SUCCESS, n);
    };
    queue.ioStop = [](Queue&, const RequestPtr& request, uint32_t) {
      if (request->UnmarkCancelable() != STATUS_CANCELLED) request->Complete(STATUS_DEVICE_NOT_CONNECTED);
    };
    device->CreateDefaultQueue(std::move(queue), nullptr);
    return device->CreateDeviceInterface("{00873FDF-61A8-11D1-AA5E-00C04FB1728B}");
  }
};

TEST(DeviceHostTest, NamesInsideADeviceReadWriteDetailsAndRemoval) {
  const std::string usbClass = "{00873FDF-61A8-11D1-AA5E-00C04FB1728B}";
  PipeDriver pipes;
  DriverConfig config;
  config.deviceAdd = [&pipes](Driver&, DeviceInit& init) { return pipes.Add(init); };
  Driver driver(config);
  DeviceDescription description{"USB#Vid_1234&Pid_0001#7&1", "Test Controller", {"USB\\Vid_1234&Pid_0001&Rev_0008", "USB\\Vid_1234&Pid_0001"}};
  Device* device = nullptr;
  ASSERT_EQ(driver.AddDevice(description, &device), STATUS_SUCCESS);
  ASSERT_TRUE(RegisterDriverService("PipeTest", usbClass, "\"/nonexistent/pipes\""));
  DeviceHost host(driver, "PipeTest", 60000);
  std::string error;
  ASSERT_TRUE(host.Listen(&error)) << error;
  std::thread runner([&host] { host.Run(); });

  std::vector<DeviceInterfaceDetail> details;
  ASSERT_TRUE(EnumerateDeviceInterfaceDetails(usbClass, &details, &error)) << error;
  ASSERT_EQ(details.size(), 1u);
  const std::string path = "\\\\?\\usb#vid_1234&pid_0001#7&1#{00873fdf-61a8-11d1-aa5e-00c04fb1728b}";
  EXPECT_EQ(details[0].path, path);
  EXPECT_EQ(details[0].friendlyName, "Test Controller");
  EXPECT_EQ(details[0].hardwareIds, description.hardwareIds);

  EXPECT_FALSE(DeviceFile::Open(path + "\\other", true));   // a name the driver refuses
  EXPECT_FALSE(DeviceFile::Open(path + "x", true));          // not the path followed by a name
  auto echo = DeviceFile::Open(path + "\\ECHO", true, &error);  // names are not case-sensitive
  ASSERT_TRUE(echo) << error;
  auto control = DeviceFile::Open(path, true, &error);
  ASSERT_TRUE(control) << error;

  const uint8_t bytes[3] = {1, 2, 3};
  auto written = echo->StartWrite(bytes);
  ASSERT_TRUE(written->Wait(10000));
  EXPECT_EQ(written->Status(), STATUS_SUCCESS);
  EXPECT_EQ(written->Information(), 3u);
  EXPECT_TRUE(written->Output().empty());
  auto read = echo->StartRead(2);
  ASSERT_TRUE(read->Completion().Wait(10000));
  EXPECT_EQ(read->Output(), (std::vector<uint8_t>{1, 2}));

  // A read with nothing to read waits until cancelled.
  auto parked = echo->StartRead(8);
  EXPECT_FALSE(parked->Wait(20));
  EXPECT_TRUE(echo->CancelIo());
  ASSERT_TRUE(parked->Wait(10000));
  EXPECT_EQ(parked->Status(), STATUS_CANCELLED);

  // Removal: pending requests end, both handles are told, the device is no longer listed or opened.
  std::atomic<int> told{0};
  echo->SetRemovalHandler([&told] { ++told; });
  control->SetRemovalHandler([&told] { ++told; });
  auto waiting = echo->StartRead(8);
  EXPECT_FALSE(waiting->Wait(20));
  driver.RemoveDevice(*device);
  ASSERT_TRUE(waiting->Wait(10000));
  EXPECT_EQ(waiting->Status(), STATUS_DEVICE_NOT_CONNECTED);
  for (int i = 0; i < 5000 && told < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(told.load(), 2);
  EXPECT_TRUE(echo->Removed());
  auto late = control->Start(1, {}, 4);
  ASSERT_TRUE(late->Wait(10000));
  EXPECT_EQ(late->Status(), STATUS_DEVICE_NOT_CONNECTED);
  ASSERT_TRUE(EnumerateDeviceInterfaceDetails(usbClass, &details, &error)) << error;
  EXPECT_TRUE(details.empty());
  EXPECT_FALSE(DeviceFile::Open(path, true));

  echo.reset();
  control.reset();
  host.Stop();
  runner.join();
  UnregisterDriverService("PipeTest", usbClass);
}

// A device whose control requests answer by their code: 1 with the input, 2 not until released
// (then with "late"), 3 with a failure; it notes the codes in the order they came and the most
// requests that were in it at once.
struct ScriptedDriver {
  std::mutex lock;
  std::vector<uint32_t> arrived;
  RequestPtr held;

  static void Answer(const RequestPtr& request, std::span<const uint8_t> bytes) {
    std::span<uint8_t> out;
    const size_t n = std::min(bytes.size(), request->OutputLength());
    if (n > 0) request->RetrieveOutputBuffer(n, &out);
    std::copy_n(bytes.begin(), n, out.begin());
    request->CompleteWithInformation(STATUS_SUCCESS, n);
  }

  NTSTATUS Add(DeviceInit& init) {
    Device* device = nullptr;
    NTSTATUS status = Device::Create(init, {}, &device);
    if (!NT_SUCCESS(status)) return status;
    QueueConfig queue;
    queue.ioDeviceControl = [this](Queue&, const RequestPtr& request, size_t, size_t inputLength, uint32_t code) {
      {
        std::lock_guard<std::mutex> hold(lock);
        arrived.push_back(code);
        if (code == 2) {
          held = request;
          return;
        }
      }
      if (code == 3) {
        request->Complete(STATUS_ACCESS_DENIED);
        return;
      }
      std::span<uint8_t> in;
      if (inputLength > 0) request->RetrieveInputBuffer(inputLength, &in);
      Answer(request, in);
    };
    device->CreateDefaultQueue(std::move(queue), nullptr);
    return device->CreateDeviceInterface("{5B3E1F0A-7C42-4D8E-B1A9-2F6C0D8E4A17}");
  }

  void ReleaseHeld() {
    RequestPtr request;
    {
      std::lock_guard<std::mutex> hold(lock);
      request = std::move(held);
    }
    const uint8_t late[4] = {'l', 'a', 't', 'e'};
    if (request) Answer(request, late);
  }
};

// The scripted driver's device served by its host on a thread of its own, with one handle open on
// it; stopped, unloaded and unregistered when it goes.
class ScriptedHost {
 public:
  ScriptedHost() : driver_(Config(scripted)) {}
  ~ScriptedHost() {
    if (runner_.joinable()) {
      host_->Stop();
      runner_.join();
    }
    driver_.Unload();
    UnregisterDriverService("ScriptedTest", kInterfaceClass);
  }
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  // Adds the device, registers its service, serves it and opens the handle.
  ::testing::AssertionResult Start() {
    DeviceDescription description{"ROOT#SCRIPTED#0", "Scripted", {"ROOT\\SCRIPTED"}};
    if (driver_.AddDevice(description) != STATUS_SUCCESS) return ::testing::AssertionFailure() << "no device";
    if (!RegisterDriverService("ScriptedTest", kInterfaceClass, "\"/nonexistent/scripted\""))
      return ::testing::AssertionFailure() << "no service";
    host_.emplace(driver_, "ScriptedTest", 60000);
    std::string error;
    if (!host_->Listen(&error)) return ::testing::AssertionFailure() << error;
    runner_ = std::thread([this] { host_->Run(); });
    const auto paths = EnumerateDeviceInterfaces(kInterfaceClass, &error);
    if (paths.size() != 1) return ::testing::AssertionFailure() << paths.size() << " interfaces: " << error;
    file = DeviceFile::Open(paths[0], true, &error);
    if (!file) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
  }

  ScriptedDriver scripted;
  std::unique_ptr<DeviceFile> file;

 private:
  static constexpr const char* kInterfaceClass = "{5B3E1F0A-7C42-4D8E-B1A9-2F6C0D8E4A17}";

  static DriverConfig Config(ScriptedDriver& scripted) {
    DriverConfig config;
    config.deviceAdd = [&scripted](Driver&, DeviceInit& init) { return scripted.Add(init); };
    return config;
  }

  Driver driver_;
  std::optional<DeviceHost> host_;
  std::thread runner_;
};

// Requests sent together reach the driver in their order before any answer is waited for, and
// each ends on its own: its own answer, its own failure, or (not answered in time) the time-out,
// whose late answer is dropped and taken by no later request.
TEST(DeviceHostTest, RequestsSentTogetherEachEndOnTheirOwn) {
  ScriptedHost served;
  ASSERT_TRUE(served.Start());
  ScriptedDriver& scripted = served.scripted;
  DeviceFile* file = served.file.get();

  struct Case {
    uint32_t code;
    std::vector<uint8_t> input;
    NTSTATUS status;
    std::vector<uint8_t> answer;
  };
  const Case cases[] = {
      {1, {'a', 'b'}, STATUS_SUCCESS, {'a', 'b'}},
      {2, {'x'}, STATUS_IO_TIMEOUT, {}},
      {3, {'y'}, STATUS_ACCESS_DENIED, {}},
      {1, {'d', 'e', 'f'}, STATUS_SUCCESS, {'d', 'e', 'f'}},
  };
  std::vector<std::array<uint8_t, 8>> outputs(std::size(cases));
  std::vector<DeviceFile::Call> calls;
  for (size_t i = 0; i < std::size(cases); ++i) {
    outputs[i].fill(0xEE);
    calls.push_back({cases[i].code, cases[i].input, outputs[i]});
  }
  // Long enough for the answered ones on a loaded machine; the held one waits it out.
  file->IoControlTogether(calls, 2000);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].status, cases[i].status);
    EXPECT_EQ(calls[i].returned, cases[i].answer.size());
    for (size_t k = 0; k < outputs[i].size(); ++k)
      EXPECT_EQ(outputs[i][k], k < cases[i].answer.size() ? cases[i].answer[k] : 0xEE) << k;
  }
  {
    std::lock_guard<std::mutex> hold(scripted.lock);
    EXPECT_EQ(scripted.arrived, (std::vector<uint32_t>{1, 2, 3, 1}));
  }

  // The held request's answer comes late, between two requests: neither takes it.
  const uint8_t first[1] = {'g'};
  uint8_t out[8] = {};
  uint32_t returned = 0;
  EXPECT_TRUE(DeviceIoControl(file, 1, first, 1, out, sizeof out, &returned));
  scripted.ReleaseHeld();
  const uint8_t second[2] = {'h', 'i'};
  std::array<uint8_t, 8> again{};
  std::vector<DeviceFile::Call> more{{1, second, again}, {1, first, std::span<uint8_t>(out)}};
  file->IoControlTogether(more, 10000);
  EXPECT_EQ(more[0].status, STATUS_SUCCESS);
  EXPECT_EQ(more[0].returned, 2u);
  EXPECT_EQ(again[0], 'h');
  EXPECT_EQ(again[1], 'i');
  EXPECT_EQ(more[1].returned, 1u);
  EXPECT_EQ(out[0], 'g');

}

// IoControl on one handle from several threads at once, each call with bytes of its own: every call
// ends with its own answer, status and count, a refused one with nothing, and one the driver holds
// at its time-out with nothing, while the others go on. The held answer, let go late, is taken by
// no later call.
TEST(DeviceHostTest, CallsFromSeveralThreadsEachEndWithTheirOwnAnswer) {
  ScriptedHost served;
  ASSERT_TRUE(served.Start());
  ScriptedDriver& scripted = served.scripted;
  DeviceFile* file = served.file.get();

  // Each thread's calls, in turn: an echo of bytes that name the thread and the call, a refusal,
  // and on the first thread once a call the driver holds.
  constexpr uint8_t kThreads = 4;
  constexpr uint8_t kCalls = 60;
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (uint8_t t = 0; t < kThreads; ++t) {
    callers.emplace_back([&, t] {
      for (uint8_t i = 0; i < kCalls; ++i) {
        const bool refused = i % 5 == 4;
        const bool held = t == 0 && i == kCalls / 2;
        const uint8_t in[3] = {t, i, static_cast<uint8_t>(t ^ i)};
        std::array<uint8_t, 8> out;
        out.fill(0xEE);
        uint32_t returned = 99;
        NTSTATUS status = STATUS_PENDING;
        const uint32_t code = held ? 2 : refused ? 3 : 1;
        const bool ok = file->IoControl(code, in, out, &returned, &status, held ? 300 : 30000);
        const NTSTATUS expected = held ? STATUS_IO_TIMEOUT : refused ? STATUS_ACCESS_DENIED : STATUS_SUCCESS;
        const uint32_t length = held || refused ? 0 : 3;
        bool right = ok == NT_SUCCESS(expected) && status == expected && returned == length;
        for (size_t k = 0; k < out.size(); ++k) right = right && out[k] == (k < length ? in[k] : 0xEE);
        if (!right) {
          ++wrong;
          ADD_FAILURE() << "thread " << int(t) << " call " << int(i) << ": status " << std::hex << status
                        << std::dec << ", " << returned << " bytes, first " << int(out[0]);
        }
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(wrong.load(), 0);

  scripted.ReleaseHeld();
  for (uint8_t i = 0; i < 5; ++i) {
    const uint8_t in[2] = {'n', i};
    std::array<uint8_t, 8> out{};
    uint32_t returned = 0;
    EXPECT_TRUE(file->IoControl(1, in, out, &returned, nullptr, 30000));
    EXPECT_EQ(returned, 2u);
    EXPECT_EQ(out[0], 'n');
    EXPECT_EQ(out[1], i);
  }

}

TEST(ServiceKeyTest, ReadsTheServiceKeyOfTheMachineHive) {
  EXPECT_FALSE(ServiceKey::Open("NoSuchService"));
  auto key = profile::RegKey::Create(profile::Hive::LocalMachine, "System\\CurrentControlSet\\Services\\Probe");
  ASSERT_TRUE(key);
  key->SetDword("Value", 42);
  key->SetString("Text", "x");
  auto service = ServiceKey::Open("Probe");
  ASSERT_TRUE(service);
  EXPECT_EQ(service->QueryULong("Value"), 42u);
  EXPECT_EQ(service->QueryULong("Text"), std::nullopt);
  EXPECT_EQ(service->QueryULong("Missing"), std::nullopt);
  EXPECT_EQ(ServiceKey::KernelPath("Probe"), "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Probe");
}

}  // namespace
}  // namespace vm::kernel
