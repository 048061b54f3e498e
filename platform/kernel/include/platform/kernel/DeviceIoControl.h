#pragma once
// The host side of a driver: find devices by interface class, open one by its interface path
// (the driver's program is started on demand by the first opener), and send control requests,
// waited for or overlapped, with cancellation of a handle's pending requests.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/Status.h"
#include "platform/sys/Event.h"

namespace vm::ipc {
class Channel;
}

namespace vm::kernel {

// The interface paths of every device of the class; empty when none (reason in *error).
std::vector<std::string> EnumerateDeviceInterfaces(const std::string& interfaceClass, std::string* error = nullptr);

// One device interface with what the driver reports of its device.
struct DeviceInterfaceDetail {
  std::string path;
  std::string friendlyName;              // empty when the device has none
  std::vector<std::string> hardwareIds;  // most specific first
};
// Every device interface of the class with its details; false (reason in *error) when no driver
// answered, true with an empty list when it has no such device.
bool EnumerateDeviceInterfaceDetails(const std::string& interfaceClass, std::vector<DeviceInterfaceDetail>* details,
                                     std::string* error = nullptr);

// One control request in flight.
class PendingIo {
 public:
  // True once completed; waits up to timeoutMs of real time.
  bool Wait(uint32_t timeoutMs = 0xFFFFFFFFu);
  bool Done() const;
  NTSTATUS Status() const;
  uint32_t Information() const;
  // The bytes the driver returned (Information bytes).
  std::vector<uint8_t> Output() const;
  // A manual-reset event set at completion: waits on it go through the process clock and can be
  // combined with other events (WaitAny).
  sys::Event& Completion() { return completion_; }

 private:
  friend class DeviceFile;
  void Finish(NTSTATUS status, uint32_t information, std::vector<uint8_t> output);
  // The status, with the information into *information and as many of the returned bytes as `out`
  // holds copied into it (no copy of them on the way), all read in one hold of the lock.
  NTSTATUS CopyResult(std::span<uint8_t> out, uint32_t* information) const;
  mutable std::mutex lock_;
  std::condition_variable done_;
  // Set last, under lock_, once the result is in: Done() reads it without the lock.
  std::atomic<bool> finished_{false};
  NTSTATUS status_ = STATUS_PENDING;
  uint32_t information_ = 0;
  std::vector<uint8_t> output_;
  sys::Event completion_{true, false};
};

class DeviceFile {
 public:
  // Opens the device for reading, or reading and writing, by its interface path or by a
  // symbolic name registered with RegisterSymbolicName. Null (reason in *error) when no driver
  // serves the path.
  static std::unique_ptr<DeviceFile> Open(const std::string& interfacePath, bool writable,
                                          std::string* error = nullptr);
  ~DeviceFile();
  DeviceFile(const DeviceFile&) = delete;
  DeviceFile& operator=(const DeviceFile&) = delete;

  // Starts a request; it completes with STATUS_DEVICE_NOT_CONNECTED if the driver goes away.
  std::shared_ptr<PendingIo> Start(uint32_t code, std::span<const uint8_t> input, uint32_t outputLength);
  // Sends and waits: true when the request completed with a success status. The returned
  // bytes are copied into `output`; *bytesReturned is the request's information. A driver that
  // does not answer within timeoutMs (real time: it runs in a process of its own) leaves the
  // request abandoned: false, *status STATUS_IO_TIMEOUT, and its late answer is dropped.
  bool IoControl(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output, uint32_t* bytesReturned,
                 NTSTATUS* status = nullptr, uint32_t timeoutMs = 0xFFFFFFFFu);
  // One request of IoControlTogether: what it sends and where its answer goes, then its outcome
  // as IoControl gives it (the status, STATUS_IO_TIMEOUT when it was not answered in time, and
  // the request's information).
  struct Call {
    uint32_t code = 0;
    std::span<const uint8_t> input;
    std::span<uint8_t> output;
    NTSTATUS status = STATUS_PENDING;
    uint32_t returned = 0;
  };
  // Sends the requests one behind the other without waiting for an answer between them (in one
  // write: the driver finds them all at once), then waits for every answer as IoControl waits for
  // one, each at most timeoutMs from the sending. Each request ends on its own, with its own answer
  // or its own failure; one not answered in time is abandoned (its late answer is dropped).
  void IoControlTogether(std::span<Call> calls, uint32_t timeoutMs = 0xFFFFFFFFu);
  // Forgets a request: its answer, when it comes, is dropped. It stays in the driver.
  void Abandon(const std::shared_ptr<PendingIo>& io);
  // Reads up to `length` bytes / writes the bytes on the opened name; the request's information
  // is the number of bytes read (they are its output) or written.
  std::shared_ptr<PendingIo> StartRead(uint32_t length);
  std::shared_ptr<PendingIo> StartWrite(std::span<const uint8_t> data);
  // Cancels every pending request of this handle; false when the handle has no connection.
  bool CancelIo();
  bool Connected() const;
  // Set once the driver said the device was removed. The handler (set it before the removal can
  // come) runs once, on the connection's thread; it must not close this handle.
  bool Removed() const;
  void SetRemovalHandler(std::function<void()> handler);

 private:
  DeviceFile() = default;
  void OnFrame(std::vector<uint8_t>&& payload);
  void OnClosed();
  std::shared_ptr<PendingIo> Submit(std::vector<uint8_t> frame, uint64_t id, const std::shared_ptr<PendingIo>& io);
  // A request the connection did not take: finished as not connected.
  void NotSent(uint64_t id, const std::shared_ptr<PendingIo>& io);
  static std::vector<uint8_t> IoFrame(uint64_t id, uint32_t code, std::span<const uint8_t> input, uint32_t outputLength);
  uint64_t NewRequest(const std::shared_ptr<PendingIo>& io);

  std::shared_ptr<ipc::Channel> channel_;
  mutable std::mutex lock_;
  std::condition_variable opened_;
  static constexpr int kClosedUnanswered = -2;
  int openState_ = 0;  // 0 waiting, 1 open, -1 refused, kClosedUnanswered
  bool closed_ = false;
  bool removed_ = false;
  std::function<void()> removalHandler_;
  uint64_t nextId_ = 1;
  std::map<uint64_t, std::shared_ptr<PendingIo>> pending_;
};

// The platform's call shape: false when the request failed or completed with a failure status.
bool DeviceIoControl(DeviceFile* device, uint32_t controlCode, const void* input, uint32_t inputLength, void* output,
                     uint32_t outputLength, uint32_t* bytesReturned);

}  // namespace vm::kernel
