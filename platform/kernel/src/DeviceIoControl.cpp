/*
 * Opens devices served by driver processes and runs I/O on them over a socket, starting the
 * driver's program when needed. Each I/O call registers a PendingIo under a new id, sends a frame
 * with that id and has its result filled in when OnFrame sees the matching answer. A closed
 * connection, a failed send or a timeout finishes the PendingIo instead, so no waiter is left
 * hanging. DeviceFile's lock_ guards the pending map and the connection's state, and each
 * PendingIo has its own lock. Listing devices uses a short-lived connection without a DeviceFile.
 */
#include "platform/kernel/DeviceIoControl.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/com/remote/Activation.h"
#include "platform/com/remote/Channel.h"
#include "platform/com/remote/Wire.h"
#include "platform/kernel/DeviceProtocol.h"

namespace vm::kernel {
namespace {

// Bounds the wait for the answer to an open or a listing. It starts anew with each attempt and
// does not cover the time spent connecting.
constexpr uint32_t kOpenTimeoutMs = 10000;

// Connects to the service's driver, starting its program when none serves yet.
ipc::UniqueFd ConnectToService(const std::string& service, std::string* error) {
  auto command = DriverCommand(service);
  if (!command) {
    if (error) *error = "the driver service " + service + " has no program";
    return {};
  }
  std::filesystem::path socket = DriverSocketPath(service, error);
  if (socket.empty()) return {};
  ipc::ActivationOptions options;
  options.startLockName = DriverStartLockName(service);
  return ipc::ConnectOrStart(socket, ipc::ParseServerCommand(*command), options, error);
}

ipc::UniqueFd ConnectToDriver(const std::string& interfaceClass, std::string* error) {
  auto service = ServiceForInterfaceClass(interfaceClass);
  if (!service) {
    if (error) *error = "no driver is registered for " + interfaceClass;
    return {};
  }
  return ConnectToService(*service, error);
}

// A driver that goes idle stops listening: a connection it had not yet taken in is closed
// unanswered. Such a request is made once more on a new connection, which starts the driver again.
constexpr int kConnectAttempts = 2;

// A request and its single answer on a connection of its own (used for listing).
std::vector<uint8_t> ExchangeOnce(ipc::UniqueFd fd, const std::vector<uint8_t>& frame, std::string* error) {
  auto channel = ipc::Channel::Make(std::move(fd));
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  std::vector<uint8_t> answer;
  channel->Start(ipc::Channel::Handlers{
      [&](std::vector<uint8_t>&& payload) {
        std::lock_guard<std::mutex> hold(lock);
        // Only the first frame counts; a later one, or one that comes after the close, leaves the
        // answer alone.
        if (!done) answer = std::move(payload);
        done = true;
        cv.notify_all();
      },
      [&](ipc::CloseReason) {
        std::lock_guard<std::mutex> hold(lock);
        // A close also ends the wait. The answer is then still empty, which Exchange takes as the
        // sign to try again.
        done = true;
        cv.notify_all();
      }});
  channel->Send(frame);
  {
    std::unique_lock<std::mutex> hold(lock);
    if (!cv.wait_for(hold, std::chrono::milliseconds(kOpenTimeoutMs), [&] { return done; }) && error) {
      *error = "the driver did not answer";
    }
  }
  // The handlers refer to locals of this function, so the channel has to be closed and joined
  // before it returns.
  channel->Close();
  channel->Join();
  return answer;
}

// An empty answer means that none came, and leads to a second connection at most. Failing to
// connect at all ends it at once.
std::vector<uint8_t> Exchange(const std::string& interfaceClass, const std::vector<uint8_t>& frame, std::string* error) {
  std::vector<uint8_t> answer;
  for (int attempt = 0; attempt < kConnectAttempts && answer.empty(); ++attempt) {
    ipc::UniqueFd fd = ConnectToDriver(interfaceClass, error);
    if (!fd.Valid()) return {};
    answer = ExchangeOnce(std::move(fd), frame, error);
  }
  return answer;
}


// What is left of a wait of `timeoutMs` begun at `start` (0xFFFFFFFF: no bound).
uint32_t TimeLeft(std::chrono::steady_clock::time_point start, uint32_t timeoutMs) {
  if (timeoutMs == 0xFFFFFFFFu) return timeoutMs;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return spent.count() >= timeoutMs ? 0 : timeoutMs - static_cast<uint32_t>(spent.count());
}

}  // namespace

// Returns an empty list for a failure as well as for no devices; a list that was only partly
// readable is dropped whole.
std::vector<std::string> EnumerateDeviceInterfaces(const std::string& interfaceClass, std::string* error) {
  ipc::WireWriter frame;
  frame.U8(kFrameList);
  frame.Text(interfaceClass);
  std::vector<uint8_t> answer = Exchange(interfaceClass, frame.Data(), error);
  ipc::WireReader in(answer);
  std::vector<std::string> paths;
  if (in.U8() != kFrameList) return {};
  const uint32_t count = in.U32();
  // The count comes from the other process, so the loop also ends at the first failed read instead
  // of running up to whatever number was sent.
  for (uint32_t i = 0; i < count && !in.Failed(); ++i) paths.push_back(in.Text());
  if (!in.AtEnd()) return {};
  return paths;
}

bool EnumerateDeviceInterfaceDetails(const std::string& interfaceClass, std::vector<DeviceInterfaceDetail>* details,
                                     std::string* error) {
  // Cleared first, and again after a malformed answer, so that the caller finds an empty list
  // whenever this returns false.
  details->clear();
  ipc::WireWriter frame;
  frame.U8(kFrameDetails);
  frame.Text(interfaceClass);
  std::vector<uint8_t> answer = Exchange(interfaceClass, frame.Data(), error);
  ipc::WireReader in(answer);
  if (in.U8() != kFrameDetails) {
    // A text already set while connecting or waiting says more than this one and is kept.
    if (error && error->empty()) *error = "the driver does not list device details";
    return false;
  }
  const uint32_t count = in.U32();
  for (uint32_t i = 0; i < count && !in.Failed(); ++i) {
    DeviceInterfaceDetail detail;
    detail.path = in.Text();
    detail.friendlyName = in.Text();
    const uint32_t ids = in.U32();
    for (uint32_t k = 0; k < ids && !in.Failed(); ++k) detail.hardwareIds.push_back(in.Text());
    details->push_back(std::move(detail));
  }
  if (!in.AtEnd()) {
    details->clear();
    if (error) *error = "the driver's device list was malformed";
    return false;
  }
  return true;
}

// Returns whether the request finished in time. Running out of time changes nothing here: the
// request stays pending until the caller abandons it or the answer comes.
bool PendingIo::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  if (finished_) return true;  // no clock read for a wait that is over
  if (timeoutMs == 0xFFFFFFFFu) {
    done_.wait(hold, [this] { return finished_.load(); });
    return true;
  }
  return done_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return finished_.load(); });
}

// Reads the flag without the lock, so it is cheap to poll while answers are read. The acquire
// pairs with the release in Finish: whoever sees true also sees the results stored before it.
bool PendingIo::Done() const { return finished_.load(std::memory_order_acquire); }

NTSTATUS PendingIo::Status() const {
  std::lock_guard<std::mutex> hold(lock_);
  return status_;
}

uint32_t PendingIo::Information() const {
  std::lock_guard<std::mutex> hold(lock_);
  return information_;
}

std::vector<uint8_t> PendingIo::Output() const {
  std::lock_guard<std::mutex> hold(lock_);
  return output_;
}

// Copies no more than fits: 16 bytes of output into a span of 8 give 8. The information value is
// passed on as the driver reported it, not cut to the bytes copied.
NTSTATUS PendingIo::CopyResult(std::span<uint8_t> out, uint32_t* information) const {
  std::lock_guard<std::mutex> hold(lock_);
  const size_t copied = std::min(output_.size(), out.size());
  // Skipped for zero bytes, as an empty span may hold a null pointer, which memcpy must not be
  // given.
  if (copied) std::memcpy(out.data(), output_.data(), copied);
  *information = information_;
  return status_;
}

// The first caller wins. The answer, a close, a failed send and a timeout can all arrive here for
// the same request, and a result once given must not change under a reader.
void PendingIo::Finish(NTSTATUS status, uint32_t information, std::vector<uint8_t> output) {
  std::lock_guard<std::mutex> hold(lock_);
  if (finished_) return;
  status_ = status;
  information_ = information;
  output_ = std::move(output);
  // Stored after the results, since Done looks at the flag without taking the lock.
  finished_.store(true, std::memory_order_release);
  done_.notify_all();
  completion_.Set();
}

// Returns a handle only once the driver has accepted the open. A refusal or a timeout ends the
// attempts; a connection closed before any answer is tried once more.
std::unique_ptr<DeviceFile> DeviceFile::Open(const std::string& interfacePath, bool writable, std::string* error) {
  // An interface path names its class; any other name is looked up among the symbolic names.
  const std::string interfaceClass = InterfaceClassOfPath(interfacePath);
  std::optional<std::string> service;
  if (interfaceClass.empty()) {
    service = ServiceForSymbolicName(interfacePath);
    if (!service) {
      if (error) *error = "not a device interface path or a registered device name: " + interfacePath;
      return nullptr;
    }
  }
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    ipc::UniqueFd fd = service ? ConnectToService(*service, error) : ConnectToDriver(interfaceClass, error);
    if (!fd.Valid()) return nullptr;
    std::unique_ptr<DeviceFile> file(new DeviceFile());
    file->channel_ = ipc::Channel::Make(std::move(fd));
    // The handlers use a plain pointer, which holds because the destructor joins the channel
    // before the object goes away.
    DeviceFile* self = file.get();
    file->channel_->Start(ipc::Channel::Handlers{[self](std::vector<uint8_t>&& payload) { self->OnFrame(std::move(payload)); },
                                                 [self](ipc::CloseReason) { self->OnClosed(); }});
    ipc::WireWriter frame;
    frame.U8(kFrameOpen);
    frame.U8(writable ? 1 : 0);
    frame.Text(interfacePath);
    file->channel_->Send(frame.Data());
    std::unique_lock<std::mutex> hold(file->lock_);
    // openState_ is 0 until something happens, 1 once opened, -1 when refused and
    // kClosedUnanswered when the connection ended first. After a timeout it is still 0, which is
    // not retried.
    file->opened_.wait_for(hold, std::chrono::milliseconds(kOpenTimeoutMs), [&] { return file->openState_ != 0; });
    if (file->openState_ == 1) return file;
    const bool unanswered = file->openState_ == kClosedUnanswered;
    // The lock belongs to the file about to be destroyed, and OnClosed needs it while the
    // destructor closes and joins the channel: keeping it here would deadlock.
    hold.unlock();
    file.reset();  // closes the connection
    if (!unanswered) break;
  }
  if (error) *error = "no device at " + interfacePath;
  return nullptr;
}

DeviceFile::~DeviceFile() {
  if (channel_) {
    channel_->Close();
    channel_->Join();
  }
}

void DeviceFile::OnFrame(std::vector<uint8_t>&& payload) {
  ipc::WireReader in(payload);
  const uint8_t op = in.U8();
  if (op == kFrameOpen) {
    const NTSTATUS status = in.I32();
    std::lock_guard<std::mutex> hold(lock_);
    // An answer with surplus or missing data counts as a refusal, whatever its status says.
    openState_ = (in.AtEnd() && NT_SUCCESS(status)) ? 1 : -1;
    opened_.notify_all();
    return;
  }
  if (op == kFrameRemoved) {
    if (!in.AtEnd()) return channel_->Close(ipc::CloseReason::Malformed);
    std::function<void()> handler;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // A repeated notice is ignored, so the handler runs at most once for a handle.
      if (removed_) return;
      removed_ = true;
      handler = removalHandler_;
    }
    // Called with the lock released, so that the handler may itself call Removed or start I/O on
    // this handle.
    if (handler) handler();
    return;
  }
  if (op == kFrameIo) {
    const uint64_t id = in.U64();
    const NTSTATUS status = in.I32();
    const uint32_t information = in.U32();
    auto bytes = in.Bytes();
    // The request is not finished here; closing the connection leads to OnClosed, which finishes
    // it along with the others.
    if (!in.AtEnd()) return channel_->Close(ipc::CloseReason::Malformed);
    std::shared_ptr<PendingIo> io;
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto found = pending_.find(id);
      // An id that is no longer known belongs to a request that was abandoned or already finished,
      // and its late answer is dropped.
      if (found == pending_.end()) return;
      io = found->second;
      pending_.erase(found);
    }
    io->Finish(status, information, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return;
  }
  channel_->Close(ipc::CloseReason::Malformed);
}

// Marks the handle closed and takes the whole map in one step under the lock. NewRequest therefore
// either has its entry swept up here or sees closed_ and refuses, so no request can wait on a dead
// connection.
void DeviceFile::OnClosed() {
  std::map<uint64_t, std::shared_ptr<PendingIo>> pending;
  {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    // An open that was already answered keeps its result; only one still waiting is marked for
    // another attempt.
    if (openState_ == 0) openState_ = kClosedUnanswered;
    opened_.notify_all();
    pending.swap(pending_);
  }
  for (auto& [id, io] : pending) io->Finish(STATUS_DEVICE_NOT_CONNECTED, 0, {});
}

bool DeviceFile::Connected() const {
  std::lock_guard<std::mutex> hold(lock_);
  return !closed_;
}

bool DeviceFile::Removed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return removed_;
}

// The handler is looked up when the notice arrives. One set after that is not called, and its
// owner learns of the removal from Removed.
void DeviceFile::SetRemovalHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> hold(lock_);
  removalHandler_ = std::move(handler);
}

// Registers the request before its frame is sent, so that even the quickest answer finds it.
// Returns 0 when the connection has closed, and callers take 0 to mean that nothing was
// registered.
uint64_t DeviceFile::NewRequest(const std::shared_ptr<PendingIo>& io) {
  std::lock_guard<std::mutex> hold(lock_);
  if (closed_) return 0;
  const uint64_t id = nextId_++;
  pending_[id] = io;
  return id;
}

std::shared_ptr<PendingIo> DeviceFile::Submit(std::vector<uint8_t> frame, uint64_t id,
                                              const std::shared_ptr<PendingIo>& io) {
  if (!channel_->Send(frame)) NotSent(id, io);
  return io;
}

// May meet OnClosed doing the same for this request. That does no harm: erasing a missing id does
// nothing, both give the same status, and Finish keeps the first.
void DeviceFile::NotSent(uint64_t id, const std::shared_ptr<PendingIo>& io) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    pending_.erase(id);
  }
  io->Finish(STATUS_DEVICE_NOT_CONNECTED, 0, {});
}

// The field order has to match what the host reads for this operation: id, control code, output
// length, input bytes.
std::vector<uint8_t> DeviceFile::IoFrame(uint64_t id, uint32_t code, std::span<const uint8_t> input,
                                         uint32_t outputLength) {
  ipc::WireWriter frame;
  frame.U8(kFrameIo);
  frame.U64(id);
  frame.U32(code);
  frame.U32(outputLength);
  frame.Bytes(input);
  return frame.Take();
}

// Returns without waiting, and with a usable object even on failure: a closed connection shows as
// a request already finished with STATUS_DEVICE_NOT_CONNECTED.
std::shared_ptr<PendingIo> DeviceFile::Start(uint32_t code, std::span<const uint8_t> input, uint32_t outputLength) {
  auto io = std::make_shared<PendingIo>();
  const uint64_t id = NewRequest(io);
  if (id == 0) {
    io->Finish(STATUS_DEVICE_NOT_CONNECTED, 0, {});
    return io;
  }
  return Submit(IoFrame(id, code, input, outputLength), id, io);
}

std::shared_ptr<PendingIo> DeviceFile::StartRead(uint32_t length) {
  auto io = std::make_shared<PendingIo>();
  const uint64_t id = NewRequest(io);
  if (id == 0) {
    io->Finish(STATUS_DEVICE_NOT_CONNECTED, 0, {});
    return io;
  }
  ipc::WireWriter frame;
  frame.U8(kFrameRead);
  frame.U64(id);
  frame.U32(length);
  return Submit(frame.Data(), id, io);
}

// The answer to a write carries no bytes, so how much the driver took is found in Information,
// with Output empty.
std::shared_ptr<PendingIo> DeviceFile::StartWrite(std::span<const uint8_t> data) {
  auto io = std::make_shared<PendingIo>();
  const uint64_t id = NewRequest(io);
  if (id == 0) {
    io->Finish(STATUS_DEVICE_NOT_CONNECTED, 0, {});
    return io;
  }
  ipc::WireWriter frame;
  frame.U8(kFrameWrite);
  frame.U64(id);
  frame.Bytes(data);
  return Submit(frame.Data(), id, io);
}

// Gives up on a request after its time ran out. Nothing is sent to the driver; a late answer finds
// no entry and is dropped. If the answer came just before, Finish keeps it and the caller sees the
// real result instead of the timeout.
void DeviceFile::Abandon(const std::shared_ptr<PendingIo>& io) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    std::erase_if(pending_, [&](const auto& entry) { return entry.second == io; });
  }
  io->Finish(STATUS_IO_TIMEOUT, 0, {});
}

bool DeviceFile::IoControl(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output,
                           uint32_t* bytesReturned, NTSTATUS* status, uint32_t timeoutMs) {
  // Taken before sending, so the time spent there counts against the timeout as well.
  const auto start = std::chrono::steady_clock::now();
  auto io = std::make_shared<PendingIo>();
  const uint64_t id = NewRequest(io);
  if (id == 0) {
    io->Finish(STATUS_DEVICE_NOT_CONNECTED, 0, {});
  } else {
    // The answer is read on this thread when no other reads the handle now: no thread switch on
    // its way back.
    const bool sent = channel_->SendAndReadOnCallingThread(
        IoFrame(id, code, input, static_cast<uint32_t>(output.size())), [&io] { return io->Done(); }, timeoutMs,
        [this, &io] {
          std::lock_guard<std::mutex> hold(lock_);
          return std::any_of(pending_.begin(), pending_.end(), [&io](const auto& entry) { return entry.second != io; });
        });
    if (!sent) NotSent(id, io);
  }
  // The answer has mostly come by now: what is left of the time is read only when it has not.
  if (!io->Done() && !io->Wait(TimeLeft(start, timeoutMs))) Abandon(io);
  uint32_t information = 0;
  const NTSTATUS result = io->CopyResult(output, &information);
  if (bytesReturned) *bytesReturned = information;
  if (status) *status = result;
  return NT_SUCCESS(result);
}

// Sends several control requests in one go and waits for them all under a single timeout: if the
// first takes 700 of 1000 ms, 300 are left for the rest. The ios and ids lists run parallel to
// calls, one entry each, while frames holds just the requests that could be registered.
void DeviceFile::IoControlTogether(std::span<Call> calls, uint32_t timeoutMs) {
  if (calls.empty()) return;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<PendingIo>> ios;
  std::vector<uint64_t> ids;
  std::vector<std::vector<uint8_t>> frames;
  ios.reserve(calls.size());
  ids.reserve(calls.size());
  frames.reserve(calls.size());
  for (const Call& call : calls) {
    auto io = std::make_shared<PendingIo>();
    const uint64_t id = NewRequest(io);
    if (id == 0) {
      io->Finish(STATUS_DEVICE_NOT_CONNECTED, 0, {});
    } else {
      frames.push_back(IoFrame(id, call.code, call.input, static_cast<uint32_t>(call.output.size())));
    }
    ios.push_back(std::move(io));
    ids.push_back(id);
  }
  const auto allDone = [&ios] {
    return std::all_of(ios.begin(), ios.end(), [](const std::shared_ptr<PendingIo>& io) { return io->Done(); });
  };
  if (!frames.empty()) {
    // The answers are read on this thread, as IoControl reads its one.
    const bool sent = channel_->SendAndReadOnCallingThread(frames, allDone, timeoutMs, [this, &ios] {
      std::lock_guard<std::mutex> hold(lock_);
      return std::any_of(pending_.begin(), pending_.end(), [&ios](const auto& entry) {
        return std::find(ios.begin(), ios.end(), entry.second) == ios.end();
      });
    });
    if (!sent) {
      // The send covers all frames at once, so its failure fails each registered request. Those
      // with id 0 were finished above.
      for (size_t i = 0; i < ios.size(); ++i)
        if (ids[i] != 0) NotSent(ids[i], ios[i]);
    }
  }
  for (size_t i = 0; i < calls.size(); ++i) {
    // With no time left this still succeeds for a call already finished, so one slow request does
    // not spoil the results of the others.
    if (!ios[i]->Wait(TimeLeft(start, timeoutMs))) Abandon(ios[i]);
    Call& call = calls[i];
    call.status = ios[i]->CopyResult(call.output, &call.returned);
  }
}

// Asks the driver to cancel everything pending on this handle. True means only that the frame was
// sent; each request still finishes through its own answer.
bool DeviceFile::CancelIo() {
  ipc::WireWriter frame;
  frame.U8(kFrameCancel);
  return channel_->Send(frame.Data());
}

bool DeviceIoControl(DeviceFile* device, uint32_t controlCode, const void* input, uint32_t inputLength, void* output,
                     uint32_t outputLength, uint32_t* bytesReturned) {
  // Set first, so that the caller reads 0 bytes even when there is no device.
  if (bytesReturned) *bytesReturned = 0;
  if (!device) return false;
  // A null buffer becomes an empty span whatever length came with it, and so does a null output
  // below.
  std::span<const uint8_t> in(static_cast<const uint8_t*>(input), input ? inputLength : 0);
  std::span<uint8_t> out(static_cast<uint8_t*>(output), output ? outputLength : 0);
  return device->IoControl(controlCode, in, out, bytesReturned);
}

}  // namespace vm::kernel
