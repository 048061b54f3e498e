/*
 * Carries one I/O request from its maker to the driver and its result back, with its own copy of
 * the input and a zeroed output buffer. Completion has two stages: completed_ picks the single
 * caller that may end the request, and finished_ releases the waiters once the completion callback
 * has returned. Cancelling only hands the marked routine over; the request still ends through
 * Complete.
 */
#include "platform/kernel/Request.h"

#include <chrono>

#include "platform/kernel/DebugPrint.h"

namespace vm::kernel {

Request::Request(RequestType type, uint32_t code, std::span<const uint8_t> input, size_t outputLength,
                 bool writable)
    : type_(type), controlCode_(code), writable_(writable), input_(input.begin(), input.end()),
      output_(outputLength, 0) {}

RequestPtr Request::MakeDeviceControl(uint32_t controlCode, std::span<const uint8_t> input,
                                      size_t outputLength, bool writable) {
  RequestPtr request(new Request(RequestType::DeviceControl, controlCode, input, outputLength, writable));
  // Cancel needs an owning pointer to pass to the routine; self_ has to be locked first, so it
  // does not keep the request alive.
  request->self_ = request;
  return request;
}

RequestPtr Request::MakeReadWrite(RequestType type, std::span<const uint8_t> input, size_t outputLength,
                                  bool writable) {
  RequestPtr request(new Request(type, 0, input, outputLength, writable));
  request->self_ = request;
  return request;
}

NTSTATUS Request::RetrieveInputBuffer(size_t minimumLength, std::span<uint8_t>* buffer) {
  *buffer = {};
  // An empty input fails even for a minimumLength of 0, so success always gives at least one byte.
  if (input_.empty() || input_.size() < minimumLength) return STATUS_BUFFER_TOO_SMALL;
  *buffer = std::span<uint8_t>(input_);
  return STATUS_SUCCESS;
}

NTSTATUS Request::RetrieveOutputBuffer(size_t minimumLength, std::span<uint8_t>* buffer) {
  *buffer = {};
  if (output_.empty() || output_.size() < minimumLength) return STATUS_BUFFER_TOO_SMALL;
  *buffer = std::span<uint8_t>(output_);
  return STATUS_SUCCESS;
}

bool Request::Complete(NTSTATUS status) {
  bool expected = false;
  if (!completed_.compare_exchange_strong(expected, true)) {
    refusedCompletions_.fetch_add(1);
    VerifierAssert(false, "request", "a request was completed twice");
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    status_ = status;
    cancelRoutine_ = nullptr;
  }
  // Called without lock_, so the callback may use methods that take it, but it must not wait for
  // this request without a limit: finished_ is set only afterwards.
  if (completion_) completion_(*this);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Set under lock_, so that a waiter between its check and its sleep cannot miss the
    // notification.
    finished_.store(true);
    done_.notify_all();
  }
  return true;
}

bool Request::CompleteWithInformation(NTSTATUS status, size_t information) {
  if (completed_.load()) return Complete(status);  // refused and counted
  // Stored before Complete, whose callback and waiters may read it.
  information_ = information;
  return Complete(status);
}

bool Request::WaitForCompletion(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  auto isDone = [this] { return finished_.load() && status_ != STATUS_PENDING; };
  if (timeoutMs == 0xFFFFFFFFu) {
    done_.wait(hold, isDone);
    return true;
  }
  return done_.wait_for(hold, std::chrono::milliseconds(timeoutMs), isDone);
}

NTSTATUS Request::MarkCancelable(CancelRoutine routine) {
  std::lock_guard<std::mutex> hold(lock_);
  // The routine is not kept and will not run, so the caller has to complete the request itself.
  if (cancelRequested_) return STATUS_CANCELLED;
  cancelRoutine_ = std::move(routine);
  return STATUS_SUCCESS;
}

NTSTATUS Request::UnmarkCancelable() {
  std::lock_guard<std::mutex> hold(lock_);
  if (cancelRoutine_) {
    cancelRoutine_ = nullptr;
    return STATUS_SUCCESS;
  }
  // With no routine left to withdraw, STATUS_CANCELLED tells the caller that a cancel came first
  // and may have taken the routine, which then ends the request.
  return cancelRequested_ ? STATUS_CANCELLED : STATUS_SUCCESS;
}

bool Request::IsCanceled() const {
  std::lock_guard<std::mutex> hold(lock_);
  return cancelRequested_;
}

void Request::Cancel() {
  CancelRoutine routine;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (cancelRequested_ || completed_.load()) return;
    cancelRequested_ = true;
    // Moved out under the lock, so either this call or UnmarkCancelable gets the routine, not
    // both. It runs after the unlock because it may call Complete, which takes lock_ again.
    routine = std::move(cancelRoutine_);
    cancelRoutine_ = nullptr;
  }
  if (!routine) return;
  RequestPtr self = self_.lock();
  if (!self) return;
  if (cancelDispatcher_) {
    cancelDispatcher_(routine, self);
  } else {
    routine(self);
  }
}

}  // namespace vm::kernel
