#pragma once
// Serves a driver's devices to host programs: listens on the service's socket, accepts only
// connections whose peer is the owner or a member of the owner's group, and turns each
// connection into a handle: open by interface path or a name inside the device (for reading, or
// reading and writing), list the interface paths of a class (also with their friendly names and
// hardware ids), control, read and write requests answered when they complete, and cancel. A
// removed device's handles are told so.
// A handle that goes away has its pending requests cancelled. Run returns once no handle has
// been open for the idle time.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
  DeviceHost(Driver& driver, std::string service, uint32_t idleMs);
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

 private:
  struct Connection;
  void Accept(const std::shared_ptr<Connection>& connection);
  void OnFrame(const std::shared_ptr<Connection>& connection, std::vector<uint8_t>&& payload);
  void OnClosed(const std::shared_ptr<Connection>& connection);
  void Submit(const std::shared_ptr<Connection>& connection, uint64_t id, const std::shared_ptr<Request>& request);
  // Sends the removal notice to every handle open on the device.
  void NotifyRemoved(Device& device);
  void CloseAll();
  void WaitAllClosed();

  Driver& driver_;
  std::string service_;
  uint32_t idleMs_;
  std::unique_ptr<sys::NamedMutex> instance_;
  std::unique_ptr<ipc::ChannelServer> server_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  int open_ = 0;
  std::vector<std::weak_ptr<Connection>> connections_;
  bool stop_ = false;
};

}  // namespace vm::kernel
