#pragma once
// Serves a driver's devices to host programs: listens on the service's socket, accepts only
// connections of the owner's processes, and turns each connection into a handle: open by
// interface path or a name inside the device (for reading, or reading and writing), list the
// interface paths of a class (also with their friendly names and hardware ids), control, read
// and write requests answered when they complete, and cancel. A removed device's handles are
// told so. A handle that goes away has its
// pending requests cancelled. Run returns once no handle has been open for the idle time.
//
// One handle cannot hold up the others: answers go out through the handle's own queue (a
// completion never waits for a peer that does not read), a handle has at most kMaxInFlight
// requests in the driver (further ones wait unread), and a request whose output length is above
// what its control code can return is refused before its buffer is made.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sys/Clock.h"

namespace vm::ipc {
class ChannelServer;
}
namespace vm::sys {
class NamedMutex;
}

namespace vm::kernel {

class Driver;
class Device;
class Request;

class DeviceHost {
 public:
  // The largest output a control code can fill; a request asking for more is completed with
  // STATUS_INVALID_PARAMETER without a buffer being made.
  using OutputLimit = std::function<size_t(uint32_t controlCode)>;
  static constexpr uint32_t kMaxInFlight = 8;

  DeviceHost(Driver& driver, std::string service, uint32_t idleMs, OutputLimit outputLimit = {});
  ~DeviceHost();
  DeviceHost(const DeviceHost&) = delete;
  DeviceHost& operator=(const DeviceHost&) = delete;

  // Takes the service's instance lock and listens; false (with the reason) when another copy
  // serves already or the socket cannot be made.
  bool Listen(std::string* error = nullptr);
  // Serves until idle (or Stop); then stops listening and returns once the handles that are
  // still open (one may have come in at the last moment) are closed.
  void Run();
  // Makes Run return: open handles are closed.
  void Stop();
  int OpenHandles() const;
  // The driver's work for a request runs on the thread that read the request from its handle,
  // so an answer costs no thread switch in this process. Only for a driver whose work items end
  // within a bounded time: the handle's later frames, a cancel among them, are read once the work
  // is done. Set before Listen.
  void SetWorkOnReadingThread(bool on) { workOnReadingThread_ = on; }

 private:
  struct Connection;
  void Accept(const std::shared_ptr<Connection>& connection);
  void OnFrame(const std::shared_ptr<Connection>& connection, std::vector<uint8_t>&& payload);
  void OnClosed(const std::shared_ptr<Connection>& connection);
  // Whether the process of a handle that closed holds another open handle on the device.
  bool ProcessHoldsDevice(const Connection& closed, const Device* device);
  // Dispatches the request (or refuses it) and answers it when it completes.
  void Submit(const std::shared_ptr<Connection>& connection, uint64_t id, const std::shared_ptr<Request>& request,
              bool refuse);
  // Sends the removal notice to every handle open on the device.
  void NotifyRemoved(Device& device);
  void CloseAll();
  void WaitAllClosed();
  // With lock_ held: waits until a handle is open or Stop is called (true) or the process clock
  // reaches `deadlineMs` with neither (false).
  bool WaitWhileIdle(std::unique_lock<std::mutex>& hold, uint64_t deadlineMs);

  Driver& driver_;
  std::string service_;
  uint32_t idleMs_;
  OutputLimit outputLimit_;
  std::unique_ptr<sys::NamedMutex> instance_;
  std::unique_ptr<ipc::ChannelServer> server_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  // Woken with every change of open_ and stop_: Run's idle time runs on the process clock.
  sys::WakeSignal idleWake_;
  int open_ = 0;
  bool everOpened_ = false;
  std::vector<std::weak_ptr<Connection>> connections_;
  bool stop_ = false;
  bool workOnReadingThread_ = false;
};

}  // namespace vm::kernel
