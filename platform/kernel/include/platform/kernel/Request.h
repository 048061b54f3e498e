#pragma once
// One I/O request as a driver sees it: its kind and control code, an input and an output buffer
// of the lengths the caller gave, the information value (bytes returned), a completion status,
// and cancellation. A request is completed exactly once: later completions are refused and
// reported, so no path can answer a caller twice. The caller learns of the completion through a
// callback or by waiting.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/Status.h"

namespace vm::kernel {

enum class RequestType { DeviceControl, Read, Write };

class Request;
using RequestPtr = std::shared_ptr<Request>;

class Request {
 public:
  using CompletionRoutine = std::function<void(Request& request)>;
  using CancelRoutine = std::function<void(const RequestPtr& request)>;

  // A device-control request: `input` is copied, the output buffer has `outputLength` zero
  // bytes. `writable` tells whether the handle it came through was opened for writing.
  static RequestPtr MakeDeviceControl(uint32_t controlCode, std::span<const uint8_t> input,
                                      size_t outputLength, bool writable = true);
  static RequestPtr MakeReadWrite(RequestType type, std::span<const uint8_t> input, size_t outputLength,
                                  bool writable = true);

  RequestType Type() const { return type_; }
  uint32_t IoControlCode() const { return controlCode_; }
  bool HandleWritable() const { return writable_; }
  size_t InputLength() const { return input_.size(); }
  size_t OutputLength() const { return output_.size(); }

  // The buffers, when they are at least `minimumLength` bytes long and not empty;
  // STATUS_BUFFER_TOO_SMALL otherwise (the span is left empty).
  NTSTATUS RetrieveInputBuffer(size_t minimumLength, std::span<uint8_t>* buffer);
  NTSTATUS RetrieveOutputBuffer(size_t minimumLength, std::span<uint8_t>* buffer);

  void SetInformation(size_t information) { information_ = information; }
  size_t Information() const { return information_; }

  // Completes the request; false (and nothing changes) when it was completed before.
  bool Complete(NTSTATUS status);
  bool CompleteWithInformation(NTSTATUS status, size_t information);
  // True once the completion has run whole (status set, completion routine returned): a caller
  // that polls it may read the status and leave the scope the routine writes into.
  bool IsCompleted() const { return finished_.load(); }
  // True from the moment a completion took the request (it may still be running).
  bool CompletionStarted() const { return completed_.load(); }
  NTSTATUS Status() const { return status_; }
  // The output bytes (read after completion).
  const std::vector<uint8_t>& Output() const { return output_; }
  // Completions refused because the request was already completed (a driver fault if nonzero).
  int RefusedCompletions() const { return refusedCompletions_.load(); }

  // Called once, on the completing thread, after the status is set. Set before dispatch.
  void SetCompletionRoutine(CompletionRoutine routine) { completion_ = std::move(routine); }
  // Blocks until the request is completed; false when `timeoutMs` of real time passed first.
  bool WaitForCompletion(uint32_t timeoutMs = 0xFFFFFFFFu);

  // Cancellation, driver side. MarkCancelable installs the routine; it answers STATUS_CANCELLED
  // (and installs nothing) when a cancel has already been asked for, and the driver then
  // completes the request itself. UnmarkCancelable withdraws the routine; STATUS_CANCELLED when
  // the routine has been taken by a cancel, which then completes the request.
  NTSTATUS MarkCancelable(CancelRoutine routine);
  NTSTATUS UnmarkCancelable();
  bool IsCanceled() const;

  // Cancellation, caller side: asks once; runs the installed routine (through the owner's
  // hook, which may serialise it with the driver's callbacks) when there is one.
  void Cancel();
  using CancelDispatcher = std::function<void(const CancelRoutine& routine, const RequestPtr& request)>;
  void SetCancelDispatcher(CancelDispatcher dispatcher) { cancelDispatcher_ = std::move(dispatcher); }

  // Caller-side tag (the connection's request number).
  uint64_t tag = 0;

  // The name inside the device that the handle was opened on ("\\pipe00"), empty for the device
  // itself; lower case.
  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string name) { fileName_ = std::move(name); }
  // The identity of the handle the request came through (null for one made in the driver's own
  // process): the same for every request of a handle, and given to Device's file clean-up when
  // that handle closes.
  const void* Handle() const { return handle_; }
  void SetHandle(const void* handle) { handle_ = handle; }
  // The process of the program whose handle the request came through (0 when not known).
  int Process() const { return process_; }
  void SetProcess(int process) { process_ = process; }

 private:
  Request(RequestType type, uint32_t code, std::span<const uint8_t> input, size_t outputLength,
          bool writable);
  std::weak_ptr<Request> self_;
  const RequestType type_;
  const uint32_t controlCode_;
  const bool writable_;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> output_;
  std::string fileName_;
  const void* handle_ = nullptr;
  int process_ = 0;
  size_t information_ = 0;
  NTSTATUS status_ = STATUS_PENDING;
  std::atomic<bool> completed_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> refusedCompletions_{0};
  CompletionRoutine completion_;
  CancelDispatcher cancelDispatcher_;

  mutable std::mutex lock_;
  std::condition_variable done_;
  bool cancelRequested_ = false;
  CancelRoutine cancelRoutine_;
};

}  // namespace vm::kernel
