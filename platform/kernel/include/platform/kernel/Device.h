#pragma once
// The driver framework as a driver is written against it: the driver object with its device-add
// and unload callbacks, one device per PCI function with its context, power and hardware
// callbacks, device interfaces, the default queue with its request callbacks, work items run on
// the device's worker threads, wait and spin locks, and the interrupt object with its service,
// deferred, enable and disable routines.
//
// Serialisation: the queue's callbacks, request cancel routines and the deferred routine run one
// at a time under the device's synchronisation scope. The service routine runs under the
// interrupt's spin lock on the thread that raised the interrupt. Work items run in parallel on
// the device's worker threads and serialise themselves as they choose (wait locks).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/Hardware.h"
#include "platform/kernel/Locks.h"
#include "platform/kernel/Request.h"
#include "platform/kernel/Status.h"

namespace vm::kernel {

class Device;
class Driver;
class Queue;
class WorkItem;
class Interrupt;

struct PnpPowerCallbacks {
  std::function<NTSTATUS(Device&, const std::vector<ResourceDescriptor>& translated)> prepareHardware;
  std::function<NTSTATUS(Device&)> releaseHardware;
  std::function<NTSTATUS(Device&)> d0Entry;
  std::function<NTSTATUS(Device&)> d0Exit;
};

// A device on a bus other than PCI (a USB device of a stand-in driver): the middle of its
// interface paths ("usb#vid_vvvv&pid_pppp#instance"), the friendly name and the hardware ids
// that the enumeration reports.
struct DeviceDescription {
  std::string busPath;
  std::string friendlyName;
  std::vector<std::string> hardwareIds;
};

// Passed to device add: the PCI function (or the description of a device on another bus) the
// device is for and its instance number.
struct DeviceInit {
  PciFunction* function = nullptr;
  const DeviceDescription* description = nullptr;
  uint32_t instance = 0;
  Driver* driver = nullptr;
  std::unique_ptr<Device> created;  // filled by Device::Create
};

// Action flags of the stop callback.
inline constexpr uint32_t WdfRequestStopActionSuspend = 1;
inline constexpr uint32_t WdfRequestStopActionPurge = 2;

struct QueueConfig {
  std::function<void(Queue&, const RequestPtr&, size_t outputLength, size_t inputLength,
                     uint32_t controlCode)> ioDeviceControl;
  std::function<void(Queue&, const RequestPtr&, size_t length)> ioRead;
  std::function<void(Queue&, const RequestPtr&, size_t length)> ioWrite;
  std::function<void(Queue&, const RequestPtr&, uint32_t actionFlags)> ioStop;
};

class Queue {
 public:
  Device& GetDevice() const { return device_; }

 private:
  friend class Device;
  Queue(Device& device, QueueConfig config) : device_(device), config_(std::move(config)) {}
  Device& device_;
  QueueConfig config_;
};

struct WorkItemConfig {
  std::function<void(WorkItem&)> callback;
  void* context = nullptr;
};

class WorkItem {
 public:
  // Queues the item on the device's worker threads; an item already queued is not queued again.
  void Enqueue();
  void* Context() const { return context_; }
  Device& GetDevice() const { return device_; }

 private:
  friend class Device;
  WorkItem(Device& device, WorkItemConfig config)
      : device_(device), callback_(std::move(config.callback)), context_(config.context) {}
  Device& device_;
  std::function<void(WorkItem&)> callback_;
  void* context_;
  bool queued_ = false;  // guarded by the device's worker lock
  bool callerRuns_ = false;  // queued for the dispatching thread, not a worker (same lock)
};

struct InterruptConfig {
  SpinLock* spinLock = nullptr;  // the interrupt lock; the framework makes one when null
  std::function<bool(Interrupt&, uint32_t messageId)> isr;
  std::function<void(Interrupt&, Device&)> dpc;
  // Called without the interrupt lock held, entering and leaving D0.
  std::function<NTSTATUS(Interrupt&, Device&)> enable;
  std::function<NTSTATUS(Interrupt&, Device&)> disable;
  void* context = nullptr;
};

class Interrupt {
 public:
  // Queues the deferred routine; false when it was already queued.
  bool QueueDpc();
  void AcquireLock() { lock_->lock(); }
  void ReleaseLock() { lock_->unlock(); }
  SpinLock& Lock() { return *lock_; }
  void* Context() const { return context_; }
  Device& GetDevice() const { return device_; }

 private:
  friend class Device;
  Interrupt(Device& device, InterruptConfig config);
  void Raise();
  Device& device_;
  InterruptConfig config_;
  std::unique_ptr<SpinLock> ownLock_;
  SpinLock* lock_;
  void* context_;
  bool connected_ = false;  // guarded by lock_
};

class Device {
 public:
  // Creates the device for `init`; the framework keeps it (a device add that then fails has it
  // discarded).
  static NTSTATUS Create(DeviceInit& init, PnpPowerCallbacks callbacks, Device** device);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The driver's context object; the device owns it.
  void SetContext(std::shared_ptr<void> context) { context_ = std::move(context); }
  void* Context() const { return context_.get(); }

  PciBusInterface* QueryBusInterface() const { return function_; }
  NTSTATUS CreateDeviceInterface(const std::string& interfaceClass);
  NTSTATUS CreateDefaultQueue(QueueConfig config, Queue** queue);
  NTSTATUS CreateWorkItem(WorkItemConfig config, WorkItem** item);
  NTSTATUS CreateInterrupt(InterruptConfig config, Interrupt** interrupt);
  NTSTATUS CreateWaitLock(WaitLock** lock);
  NTSTATUS CreateSpinLock(SpinLock** lock);

  // Framework side: brings the device up (prepare hardware, D0, interrupt enable) and down.
  NTSTATUS Start();
  void Stop();
  bool Started() const { return started_; }

  // Delivers a request to the default queue. A request that arrives when the device is not
  // started, or has no queue callback of its kind, completes with STATUS_UNSUCCESSFUL.
  // CallerRuns: the work items the queue callback enqueues run on the calling thread once the
  // callback has returned (a worker that happens to be awake may take one first), so a request
  // served by a work item costs no thread switch. The caller holds none of the driver's locks,
  // and waits for the items' work: a request the driver pends without work (an event wait) still
  // returns at once.
  enum class DispatchMode { Queued, CallerRuns };
  void Dispatch(const RequestPtr& request, DispatchMode mode = DispatchMode::Queued);

  // The interface paths published for this device: "\\?\pci#ven_vvvv&dev_dddd&subsys_ssssssss&rev_rr#<instance>#{class}",
  // or "\\?\<bus path>#{class}" for a described device.
  const std::vector<std::string>& InterfacePaths() const { return interfaces_; }
  // A name the device is opened by besides its interface paths ("\\.\TavrixPCI0"): what a driver
  // of the older kind publishes. Host programs find its service by RegisterSymbolicName.
  NTSTATUS CreateSymbolicLink(const std::string& name);
  const std::vector<std::string>& SymbolicLinks() const { return symbolicLinks_; }
  uint32_t Instance() const { return instance_; }
  // What the enumeration reports besides the path (empty for a PCI function).
  const std::string& FriendlyName() const { return description_.friendlyName; }
  const std::vector<std::string>& HardwareIds() const { return description_.hardwareIds; }

  // Opening a name inside the device (the interface path followed by "\\name"): the callback
  // gets the lower-case name with its leading '\\' and accepts it with a success status. Without
  // a callback only the device itself can be opened.
  using FileCreate = std::function<NTSTATUS(Device&, const std::string& fileName)>;
  void SetFileCreate(FileCreate callback) { fileCreate_ = std::move(callback); }
  NTSTATUS OpenFile(const std::string& fileName);
  // A handle on the device closed (its program ended it, or died): the callback gets the handle's
  // identity, as Request::Handle gives it for the requests that came through it, the program's
  // process (as Request::Process gives it) and whether that process holds no other handle on this
  // device any more, once the requests the handle left pending were cancelled. It runs on the
  // thread that saw the close, outside the synchronisation scope, and may wait for the device's
  // locks.
  struct FileClose {
    const void* handle = nullptr;
    int process = 0;
    bool lastOfProcess = true;
  };
  using FileCleanup = std::function<void(Device&, const FileClose& close)>;
  void SetFileCleanup(FileCleanup callback) { fileCleanup_ = std::move(callback); }
  void CleanupFile(const FileClose& close);

  // Set once the device was surprise-removed (Driver::RemoveDevice): it is stopped, listed no
  // more and opens no more; requests to it fail with STATUS_DEVICE_NOT_CONNECTED.
  bool Removed() const { return removed_.load(); }

 private:
  friend class WorkItem;
  friend class Driver;
  friend class Interrupt;
  Device(PciFunction* function, const DeviceDescription* description, uint32_t instance, PnpPowerCallbacks callbacks);
  void WorkerLoop();
  // Delivers the request to the queue callback under the synchronisation scope.
  void Deliver(const RequestPtr& request);
  // Runs the item here when it is still queued (no worker took it).
  void RunIfQueued(WorkItem* item);
  void DpcLoop();
  void StartThreads();
  void StopThreads();

  PciFunction* function_;
  DeviceDescription description_;
  FileCreate fileCreate_;
  FileCleanup fileCleanup_;
  std::atomic<bool> removed_{false};
  uint32_t instance_;
  PnpPowerCallbacks pnp_;
  std::shared_ptr<void> context_;
  std::vector<std::string> interfaces_;
  std::vector<std::string> symbolicLinks_;
  std::unique_ptr<Queue> queue_;
  std::vector<std::unique_ptr<WorkItem>> workItems_;
  std::vector<std::unique_ptr<Interrupt>> interrupts_;
  std::vector<std::unique_ptr<WaitLock>> waitLocks_;
  std::vector<std::unique_ptr<SpinLock>> spinLocks_;
  bool started_ = false;

  // Queue callbacks, cancel routines and deferred routines run under this.
  std::recursive_mutex syncScope_;
  std::mutex outstandingLock_;
  std::vector<std::weak_ptr<Request>> outstanding_;

  std::mutex workerLock_;
  std::condition_variable workerWake_;   // a worker: work queued, or stopping
  std::condition_variable workersIdle_;  // the stop: the queue empty and no worker busy
  std::deque<WorkItem*> workQueue_;
  std::vector<std::thread> workers_;
  int busyWorkers_ = 0;
  bool stopping_ = false;

  std::mutex dpcLock_;
  std::condition_variable dpcWake_;
  std::vector<Interrupt*> dpcQueued_;
  std::thread dpcThread_;
};

struct DriverConfig {
  std::function<NTSTATUS(Driver&, DeviceInit&)> deviceAdd;
  std::function<void(Driver&)> unload;
};

class Driver {
 public:
  explicit Driver(DriverConfig config) : config_(std::move(config)) {}
  ~Driver();
  // Calls device add for the function and, when it succeeds, starts the device. The device is
  // the framework's; `device` (optional) receives it. A failed device add returns its status.
  NTSTATUS AddDevice(PciFunction& function, Device** device = nullptr);
  NTSTATUS AddDevice(const DeviceDescription& description, Device** device = nullptr);
  // Surprise removal: stops the device (its pending requests go to the stop callback), marks it
  // removed and tells the removal listener. The device object stays until Unload. Not to be
  // called from the device's own callbacks.
  void RemoveDevice(Device& device);
  // Told of each removal (the host that serves the devices notifies the open handles).
  void SetRemovalListener(std::function<void(Device&)> listener);
  // Stops and removes every device, then calls unload.
  void Unload();
  const std::vector<std::unique_ptr<Device>>& Devices() const { return devices_; }

 private:
  NTSTATUS Add(DeviceInit& init, Device** device);
  DriverConfig config_;
  std::vector<std::unique_ptr<Device>> devices_;
  std::mutex listenerLock_;
  std::function<void(Device&)> removalListener_;
  bool unloaded_ = false;
};

// The framework's worker threads per device.
inline constexpr int kWorkerThreads = 4;

}  // namespace vm::kernel
