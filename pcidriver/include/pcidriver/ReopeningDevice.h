#pragma once
// A host's handle to a card's device that outlives its driver's program. A driver that went away
// (its program ended, or it closed the handle) took the card's state with it: the first request
// that finds it gone gets the lost handle and fails, so its caller learns of the loss; the next one
// opens the same device again (a driver started again meanwhile is found; the open starts one when
// none serves) and is not sent: `reopened` tells its caller that the card lost its settings. The
// lost handle stays while the device cannot be opened: its requests fail, and the next one tries
// again. Safe for requests from several threads: each takes its own reference to the handle. Once
// closed, it may be opened again.
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/kernel/DeviceIoControl.h"

namespace tavrixpci {

class ReopeningDevice {
 public:
  // Closed until opened.
  ReopeningDevice() = default;
  // Opens the device at `path`; Get() is null when it cannot be opened.
  explicit ReopeningDevice(std::string path) { Open(std::move(path)); }

  // Opens the device at `path` when no handle is open; true when one is open after.
  bool Open(std::string path) {
    std::lock_guard<std::mutex> reopen(reopenLock_);
    if (Get()) return true;
    std::shared_ptr<vm::kernel::DeviceFile> opened = vm::kernel::DeviceFile::Open(path, true);
    if (!opened) return false;
    path_ = std::move(path);
    lost_.reset();
    std::lock_guard<std::mutex> hold(deviceLock_);
    device_ = std::move(opened);
    return true;
  }

  // The handle as it stands (null when the device was never opened or is closed).
  std::shared_ptr<vm::kernel::DeviceFile> Get() const {
    std::lock_guard<std::mutex> hold(deviceLock_);
    return device_;
  }

  // Closes the handle: no request reopens it.
  void Close() {
    std::shared_ptr<vm::kernel::DeviceFile> closing;
    std::lock_guard<std::mutex> reopen(reopenLock_);
    lost_.reset();
    std::lock_guard<std::mutex> hold(deviceLock_);
    closing = std::move(device_);
  }

  // The handle for a request, opened again as above when its driver went away.
  std::shared_ptr<vm::kernel::DeviceFile> Live(bool* reopened) {
    *reopened = false;
    std::shared_ptr<vm::kernel::DeviceFile> current = Get();
    if (!current || current->Connected()) return current;
    std::lock_guard<std::mutex> reopen(reopenLock_);
    current = Get();
    if (!current || current->Connected()) return current;  // reopened meanwhile, or closed
    if (lost_ != current) {
      lost_ = current;
      return current;
    }
    std::shared_ptr<vm::kernel::DeviceFile> fresh = vm::kernel::DeviceFile::Open(path_, true);
    if (!fresh) return current;
    lost_.reset();
    std::lock_guard<std::mutex> hold(deviceLock_);
    // A close that came meanwhile stays a close.
    if (device_ == current) {
      device_ = std::move(fresh);
      *reopened = true;
    }
    return device_;
  }

 private:
  mutable std::mutex deviceLock_;  // device_ itself, not the requests made through it
  std::mutex reopenLock_;          // one open or reopen at a time
  std::string path_;               // the path the handle was opened with (reopenLock_)
  std::shared_ptr<vm::kernel::DeviceFile> device_;
  std::shared_ptr<vm::kernel::DeviceFile> lost_;  // a lost handle already reported (reopenLock_)
};

}  // namespace tavrixpci
