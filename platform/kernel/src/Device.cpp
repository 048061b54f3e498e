/*
 * Hosts a driver's devices: brings their hardware up and down, passes requests to the queue's
 * callbacks and runs deferred work on threads each device owns. A request goes from Dispatch
 * through Deliver to the callback for its type; work items enqueued there run on a worker or on
 * the dispatching thread. An interrupt goes from Raise to its isr, and the DPC thread runs what
 * QueueDpc has queued. Queue callbacks, cancel routines, file creation and DPCs share syncScope_
 * and so run one at a time; work items and isrs do not take it.
 */
#include "platform/kernel/Device.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "platform/kernel/DebugPrint.h"

namespace vm::kernel {
namespace {

// Configuration words are little-endian: bytes 34 12 give 0x1234. Without a bus, the zeros set
// beforehand make the result 0.
uint16_t ConfigWord(PciBusInterface* bus, uint32_t offset) {
  uint8_t bytes[2] = {0, 0};
  if (bus) bus->ReadConfig(offset, bytes);
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint8_t ConfigByte(PciBusInterface* bus, uint32_t offset) {
  uint8_t byte = 0;
  if (bus) bus->ReadConfig(offset, std::span<uint8_t>(&byte, 1));
  return byte;
}

// The work items enqueued by a queue callback that runs inside a caller-runs dispatch: they wake
// no worker and are run by the dispatching thread when the callback has returned.
struct CallerRunsScope {
  const Device* device = nullptr;
  std::vector<WorkItem*> items;
};
thread_local CallerRunsScope* t_callerRuns = nullptr;

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// ---- Interrupt ----

Interrupt::Interrupt(Device& device, InterruptConfig config)
    : device_(device), config_(std::move(config)), context_(config_.context) {
  if (config_.spinLock) {
    lock_ = config_.spinLock;
  } else {
    ownLock_ = std::make_unique<SpinLock>();
    lock_ = ownLock_.get();
  }
}

// The isr runs with the interrupt's lock held, so it must not take that lock again. Stop clears
// connected_ under the same lock, after which no isr can begin until the next Start.
void Interrupt::Raise() {
  SpinLockHolder hold(*lock_);
  if (!connected_ || !config_.isr) return;
  config_.isr(*this, 0);
}

// Calls made before the DPC starts merge into one run and return false. DpcLoop takes the
// interrupt off the list before calling its dpc, so a call made during the run queues another.
bool Interrupt::QueueDpc() {
  Device& device = device_;
  std::lock_guard<std::mutex> hold(device.dpcLock_);
  for (Interrupt* queued : device.dpcQueued_) {
    if (queued == this) return false;
  }
  device.dpcQueued_.push_back(this);
  device.dpcWake_.notify_one();
  return true;
}

// ---- WorkItem ----

void WorkItem::Enqueue() {
  // Queued all the same, so that a stop waits for it; the dispatching thread runs it next, and no
  // worker takes it (one awake for other work would).
  const bool callerRuns = t_callerRuns && t_callerRuns->device == &device_;
  {
    std::lock_guard<std::mutex> hold(device_.workerLock_);
    // Enqueues made while the item still waits merge into one run; queued_ is cleared before the
    // callback starts, so one made during the callback gives another run.
    if (queued_) return;
    queued_ = true;
    callerRuns_ = callerRuns;
    device_.workQueue_.push_back(this);
  }
  if (callerRuns) {
    t_callerRuns->items.push_back(this);
    return;
  }
  // Outside the lock: the worker wakes to a free lock.
  device_.workerWake_.notify_one();
}

// ---- Device ----

Device::Device(PciFunction* function, const DeviceDescription* description, uint32_t instance,
               PnpPowerCallbacks callbacks)
    : function_(function), instance_(instance), pnp_(std::move(callbacks)) {
  if (description) description_ = *description;
  StartThreads();
}

Device::~Device() {
  if (started_) Stop();
  StopThreads();
}

// The new device belongs to init.created; *device is a borrowed pointer, which dangles if Add
// later discards the device.
NTSTATUS Device::Create(DeviceInit& init, PnpPowerCallbacks callbacks, Device** device) {
  if (!init.function && !init.description) return STATUS_INVALID_PARAMETER;
  init.created.reset(new Device(init.function, init.description, init.instance, std::move(callbacks)));
  if (device) *device = init.created.get();
  return STATUS_SUCCESS;
}

NTSTATUS Device::CreateDeviceInterface(const std::string& interfaceClass) {
  if (!function_) {
    interfaces_.push_back("\\\\?\\" + LowerCase(description_.busPath) + "#" + LowerCase(interfaceClass));
    return STATUS_SUCCESS;
  }
  char path[200];
  // Example: vendor 1234, device 5678, subsystem 0001 of vendor 1234, revision 02 and instance 0
  // give \\?\pci#ven_1234&dev_5678&subsys_00011234&rev_02#0# followed by the class in lower case.
  std::snprintf(path, sizeof path, "\\\\?\\pci#ven_%04x&dev_%04x&subsys_%04x%04x&rev_%02x#%u#%s",
                ConfigWord(function_, kPciVendorIdOffset), ConfigWord(function_, kPciDeviceIdOffset),
                ConfigWord(function_, kPciSubsystemIdOffset), ConfigWord(function_, kPciSubsystemVendorOffset),
                ConfigByte(function_, kPciRevisionOffset), instance_, LowerCase(interfaceClass).c_str());
  interfaces_.push_back(path);
  return STATUS_SUCCESS;
}

NTSTATUS Device::CreateSymbolicLink(const std::string& name) {
  if (name.empty()) return STATUS_INVALID_PARAMETER;
  symbolicLinks_.push_back(name);
  return STATUS_SUCCESS;
}

NTSTATUS Device::CreateDefaultQueue(QueueConfig config, Queue** queue) {
  if (queue_) return STATUS_INVALID_PARAMETER;
  queue_.reset(new Queue(*this, std::move(config)));
  if (queue) *queue = queue_.get();
  return STATUS_SUCCESS;
}

NTSTATUS Device::CreateWorkItem(WorkItemConfig config, WorkItem** item) {
  if (!config.callback) return STATUS_INVALID_PARAMETER;
  workItems_.emplace_back(new WorkItem(*this, std::move(config)));
  if (item) *item = workItems_.back().get();
  return STATUS_SUCCESS;
}

// Create interrupts before Start, which connects and enables only those it finds in interrupts_.
NTSTATUS Device::CreateInterrupt(InterruptConfig config, Interrupt** interrupt) {
  if (!config.isr) return STATUS_INVALID_PARAMETER;
  interrupts_.emplace_back(new Interrupt(*this, std::move(config)));
  if (interrupt) *interrupt = interrupts_.back().get();
  return STATUS_SUCCESS;
}

NTSTATUS Device::CreateWaitLock(WaitLock** lock) {
  waitLocks_.emplace_back(new WaitLock());
  *lock = waitLocks_.back().get();
  return STATUS_SUCCESS;
}

NTSTATUS Device::CreateSpinLock(SpinLock** lock) {
  spinLocks_.emplace_back(new SpinLock());
  *lock = spinLocks_.back().get();
  return STATUS_SUCCESS;
}

NTSTATUS Device::Start() {
  if (started_) return STATUS_SUCCESS;
  if (pnp_.prepareHardware) {
    NTSTATUS status =
        pnp_.prepareHardware(*this, function_ ? function_->Resources() : std::vector<ResourceDescriptor>{});
    if (!NT_SUCCESS(status)) return status;
  }
  if (pnp_.d0Entry) {
    NTSTATUS status = pnp_.d0Entry(*this);
    if (!NT_SUCCESS(status)) {
      if (pnp_.releaseHardware) pnp_.releaseHardware(*this);
      return status;
    }
  }
  for (auto& interrupt : interrupts_) {
    {
      SpinLockHolder hold(*interrupt->lock_);
      // Connected before enable is called, so that Raise does not drop an interrupt that enabling
      // sets off. The lock is released first, so enable may take it.
      interrupt->connected_ = true;
    }
    if (interrupt->config_.enable) interrupt->config_.enable(*interrupt, *this);
  }
  if (!interrupts_.empty() && function_) {
    Interrupt* first = interrupts_.front().get();
    function_->ConnectInterrupt([this, first] {
      (void)this;
      first->Raise();
    });
  }
  // Set last: until then Deliver answers requests with STATUS_UNSUCCESSFUL instead of passing them
  // to a half-started driver.
  started_ = true;
  return STATUS_SUCCESS;
}

void Device::Stop() {
  if (!started_) return;
  started_ = false;
  // Requests the driver still owns are offered to its stop callback.
  std::vector<RequestPtr> owned;
  {
    std::lock_guard<std::mutex> hold(outstandingLock_);
    for (auto& weak : outstanding_) {
      // The list holds weak references; locking them keeps each unfinished request alive until
      // ioStop has seen it.
      if (RequestPtr request = weak.lock(); request && !request->CompletionStarted()) owned.push_back(request);
    }
    outstanding_.clear();
  }
  if (queue_ && queue_->config_.ioStop) {
    std::lock_guard<std::recursive_mutex> hold(syncScope_);
    for (auto& request : owned) queue_->config_.ioStop(*queue_, request, WdfRequestStopActionPurge);
  }
  if (function_) function_->DisconnectInterrupt();
  for (auto& interrupt : interrupts_) {
    if (interrupt->config_.disable) interrupt->config_.disable(*interrupt, *this);
    // Taking the lock waits for an isr that is still running before the interrupt counts as
    // disconnected.
    SpinLockHolder hold(*interrupt->lock_);
    interrupt->connected_ = false;
  }
  // Work already queued finishes before the hardware goes away.
  {
    std::unique_lock<std::mutex> hold(workerLock_);
    // Caller-run items count too, as they stay in workQueue_ until RunIfQueued takes them. A work
    // item must not call Stop: its own callback keeps busyWorkers_ above 0, and the wait would
    // never end.
    workersIdle_.wait(hold, [this] { return workQueue_.empty() && busyWorkers_ == 0; });
  }
  if (pnp_.d0Exit) pnp_.d0Exit(*this);
  if (pnp_.releaseHardware) pnp_.releaseHardware(*this);
}

NTSTATUS Device::OpenFile(const std::string& fileName) {
  if (removed_) return STATUS_DEVICE_NOT_CONNECTED;
  if (fileName.empty()) return STATUS_SUCCESS;
  if (!fileCreate_) return STATUS_OBJECT_NAME_NOT_FOUND;
  std::lock_guard<std::recursive_mutex> hold(syncScope_);
  return fileCreate_(*this, fileName);
}

void Device::CleanupFile(const FileClose& close) {
  if (fileCleanup_) fileCleanup_(*this, close);
}

void Device::Dispatch(const RequestPtr& request, DispatchMode mode) {
  if (mode == DispatchMode::Queued) {
    Deliver(request);
    return;
  }
  CallerRunsScope scope{this, {}};
  // The outer scope is put back afterwards, so that a dispatch made inside another one's callback
  // leaves that one's list intact. The items run once Deliver has released syncScope_, and by then
  // whatever they enqueue no longer lands in this scope.
  CallerRunsScope* outer = std::exchange(t_callerRuns, &scope);
  Deliver(request);
  t_callerRuns = outer;
  for (WorkItem* item : scope.items) RunIfQueued(item);
}

void Device::RunIfQueued(WorkItem* item) {
  {
    std::lock_guard<std::mutex> hold(workerLock_);
    auto found = std::find(workQueue_.begin(), workQueue_.end(), item);
    if (found == workQueue_.end()) return;
    workQueue_.erase(found);
    item->queued_ = false;
    item->callerRuns_ = false;
    // The dispatching thread counts as a busy worker, so Stop waits for this callback as well.
    ++busyWorkers_;
  }
  item->callback_(*item);
  std::lock_guard<std::mutex> hold(workerLock_);
  --busyWorkers_;
  if (busyWorkers_ == 0 && workQueue_.empty()) workersIdle_.notify_all();
}

void Device::Deliver(const RequestPtr& request) {
  // Checked before started_, because RemoveDevice sets removed_ and then stops the device: callers
  // get the more precise status.
  if (removed_) {
    request->Complete(STATUS_DEVICE_NOT_CONNECTED);
    return;
  }
  if (!started_ || !queue_) {
    request->Complete(STATUS_UNSUCCESSFUL);
    return;
  }
  // Installed before the driver sees the request, which may become cancelable in its callback.
  // syncScope_ is recursive, so a callback may cancel a request on its own thread without blocking
  // itself.
  request->SetCancelDispatcher([this](const Request::CancelRoutine& routine, const RequestPtr& r) {
    std::lock_guard<std::recursive_mutex> hold(syncScope_);
    routine(r);
  });
  {
    std::lock_guard<std::mutex> hold(outstandingLock_);
    std::erase_if(outstanding_, [](const std::weak_ptr<Request>& weak) {
      RequestPtr r = weak.lock();
      return !r || r->CompletionStarted();
    });
    outstanding_.push_back(request);
  }
  std::lock_guard<std::recursive_mutex> hold(syncScope_);
  const QueueConfig& config = queue_->config_;
  switch (request->Type()) {
    case RequestType::DeviceControl:
      if (config.ioDeviceControl) {
        config.ioDeviceControl(*queue_, request, request->OutputLength(), request->InputLength(),
                               request->IoControlCode());
        return;
      }
      break;
    case RequestType::Read:
      if (config.ioRead) {
        config.ioRead(*queue_, request, request->OutputLength());
        return;
      }
      break;
    case RequestType::Write:
      if (config.ioWrite) {
        config.ioWrite(*queue_, request, request->InputLength());
        return;
      }
      break;
  }
  request->Complete(STATUS_UNSUCCESSFUL);
}

void Device::StartThreads() {
  for (int i = 0; i < kWorkerThreads; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  dpcThread_ = std::thread([this] { DpcLoop(); });
}

void Device::StopThreads() {
  {
    std::lock_guard<std::mutex> hold(workerLock_);
    stopping_ = true;
    workerWake_.notify_all();
  }
  {
    std::lock_guard<std::mutex> hold(dpcLock_);
    // stopping_ is guarded by workerLock_, but the DPC thread sleeps on dpcLock_. Notifying under
    // dpcLock_ places the wake-up either before its check or after it has gone to sleep, so it is
    // not missed.
    dpcWake_.notify_all();
  }
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  if (dpcThread_.joinable()) dpcThread_.join();
}

void Device::WorkerLoop() {
  std::unique_lock<std::mutex> hold(workerLock_);
  for (;;) {
    const auto forWorker = [this] {
      return std::find_if(workQueue_.begin(), workQueue_.end(), [](const WorkItem* w) { return !w->callerRuns_; });
    };
    workerWake_.wait(hold, [&] { return stopping_ || forWorker() != workQueue_.end(); });
    const auto next = forWorker();
    if (next == workQueue_.end()) return;  // stopping with nothing left for a worker
    WorkItem* item = *next;
    workQueue_.erase(next);
    item->queued_ = false;
    ++busyWorkers_;
    hold.unlock();
    item->callback_(*item);
    hold.lock();
    --busyWorkers_;
    // Only the stop waits for idle workers; the others sleep on until work comes.
    if (busyWorkers_ == 0 && workQueue_.empty()) workersIdle_.notify_all();
  }
}

void Device::DpcLoop() {
  std::unique_lock<std::mutex> hold(dpcLock_);
  for (;;) {
    dpcWake_.wait(hold, [this] {
      // Here workerLock_ is taken inside dpcLock_; code holding workerLock_ must therefore not
      // take dpcLock_, or the two could deadlock.
      std::lock_guard<std::mutex> stop(workerLock_);
      return stopping_ || !dpcQueued_.empty();
    });
    if (dpcQueued_.empty()) return;
    Interrupt* interrupt = dpcQueued_.front();
    dpcQueued_.erase(dpcQueued_.begin());
    hold.unlock();
    if (interrupt->config_.dpc) {
      std::lock_guard<std::recursive_mutex> scope(syncScope_);
      interrupt->config_.dpc(*interrupt, *this);
    }
    hold.lock();
  }
}

// ---- Driver ----

Driver::~Driver() { Unload(); }

NTSTATUS Driver::AddDevice(PciFunction& function, Device** device) {
  DeviceInit init;
  init.function = &function;
  return Add(init, device);
}

NTSTATUS Driver::AddDevice(const DeviceDescription& description, Device** device) {
  DeviceInit init;
  init.description = &description;
  return Add(init, device);
}

void Driver::RemoveDevice(Device& device) {
  // Only the first removal goes on. The device stays in devices_ until Unload, so pointers to it
  // remain valid.
  if (device.removed_.exchange(true)) return;
  device.Stop();
  std::function<void(Device&)> listener;
  {
    std::lock_guard<std::mutex> hold(listenerLock_);
    listener = removalListener_;
  }
  if (listener) listener(device);
}

void Driver::SetRemovalListener(std::function<void(Device&)> listener) {
  std::lock_guard<std::mutex> hold(listenerLock_);
  removalListener_ = std::move(listener);
}

NTSTATUS Driver::Add(DeviceInit& init, Device** device) {
  // Instances count the devices added so far: after two successes the next gets 2, and if it fails
  // the one after it gets 2 again.
  init.instance = static_cast<uint32_t>(devices_.size());
  init.driver = this;
  if (!config_.deviceAdd) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = config_.deviceAdd(*this, init);
  if (!NT_SUCCESS(status)) return status;  // the framework discards a half-made device
  if (!init.created) return STATUS_UNSUCCESSFUL;
  status = init.created->Start();
  // init still owns the device here, so returning discards it; its destructor skips Stop, as
  // started_ was never set, and only joins the threads.
  if (!NT_SUCCESS(status)) return status;
  devices_.push_back(std::move(init.created));
  if (device) *device = devices_.back().get();
  return STATUS_SUCCESS;
}

void Driver::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  // All devices are stopped before the first is destroyed, and the driver's unload callback runs
  // when none is left.
  for (auto& device : devices_) device->Stop();
  devices_.clear();
  if (config_.unload) config_.unload(*this);
}

}  // namespace vm::kernel
