/*
 * Serves a driver's devices to other processes over a local socket, one connection per open
 * handle. Accept counts a connection and starts its channel, OnFrame decodes each frame, and
 * Submit turns I/O frames into requests whose completion routine sends the answer. OnClosed
 * cancels what is left, lets the device clean up and lowers the count that Run and the destructor
 * wait on. lock_ guards the host's counters and connection list, while each connection has a lock
 * of its own; the two are not held together here. Listen has to succeed before Run has anything to
 * serve.
 */
#include "platform/kernel/DeviceHost.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/com/remote/Activation.h"
#include "platform/com/remote/ChannelServer.h"
#include "platform/com/remote/Wire.h"
#include "platform/kernel/Device.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/sys/NamedMutex.h"

namespace vm::kernel {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 0x7F become where char is signed.
std::string LowerText(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The size test comes first, because the subtraction would wrap round for a tail longer than the
// text.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// One open handle as the host sees it. The channel and process are set before the channel starts
// and stay as they are, so they are read without the lock; the lock guards the other fields, which
// the reading thread, completions and removal notices share.
struct DeviceHost::Connection {
  std::shared_ptr<ipc::Channel> channel;
  std::mutex lock;
  // Stays null until an open frame succeeds, and goes back to null when a later one fails; I/O on
  // a null device is refused in Submit.
  Device* device = nullptr;
  std::string fileName;  // the name inside the device, empty for the device itself
  bool writable = false;
  bool closed = false;
  int process = 0;  // the peer's, from its credentials when it connected
  // Keyed by the id the client put in its frame, which is echoed in the answer so the client can
  // pair the two.
  std::map<uint64_t, RequestPtr> pending;
};

DeviceHost::DeviceHost(Driver& driver, std::string service, uint32_t idleMs, OutputLimit outputLimit)
    : driver_(driver), service_(std::move(service)), idleMs_(idleMs), outputLimit_(std::move(outputLimit)) {
  driver_.SetRemovalListener([this](Device& device) { NotifyRemoved(device); });
}

// The order matters. The listener captures this, so it goes first; listening ends before CloseAll
// so that no new connection slips in behind it; and the server is stopped after each handle has
// been through OnClosed, which still uses the members here.
DeviceHost::~DeviceHost() {
  driver_.SetRemovalListener(nullptr);
  Stop();
  if (server_) server_->StopListening();
  CloseAll();
  WaitAllClosed();
  if (server_) server_->Stop();
}

// Strong references are gathered under lock_ and the channels closed after it is released, since
// OnClosed takes the same lock.
void DeviceHost::CloseAll() {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& weak : connections_) {
      if (auto c = weak.lock()) open.push_back(c);
    }
  }
  for (auto& c : open) c->channel->Close();
}

// Tells each open handle on this device that it is gone. The handle itself stays open until its
// client closes it, and Send runs with neither lock held.
void DeviceHost::NotifyRemoved(Device& device) {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& weak : connections_) {
      if (auto c = weak.lock()) open.push_back(c);
    }
  }
  ipc::WireWriter notice;
  notice.U8(kFrameRemoved);
  for (auto& c : open) {
    bool ours = false;
    {
      std::lock_guard<std::mutex> hold(c->lock);
      ours = c->device == &device && !c->closed;
    }
    if (ours) c->channel->Send(notice.Data());
  }
}

// Answers the request when it completes; the caller holds one of the handle's request slots.
void DeviceHost::Submit(const std::shared_ptr<Connection>& connection, uint64_t id, const RequestPtr& request,
                        bool refuse) {
  Device* device = nullptr;
  {
    std::lock_guard<std::mutex> hold(connection->lock);
    device = connection->device;
    request->SetFileName(connection->fileName);
  }
  request->SetHandle(connection.get());
  request->SetProcess(connection->process);
  request->tag = id;
  // Held weakly because the connection's pending map owns the request and the request owns this
  // routine: a strong reference would close a cycle. If the connection has gone by then, there is
  // nobody to answer.
  std::weak_ptr<Connection> weak = connection;
  request->SetCompletionRoutine([weak, id](Request& done) {
    auto c = weak.lock();
    if (!c) return;
    {
      std::lock_guard<std::mutex> hold(c->lock);
      c->pending.erase(id);
    }
    c->channel->ReleaseRequestSlot();
    ipc::WireWriter reply;
    reply.U8(kFrameIo);
    reply.U64(id);
    reply.I32(done.Status());
    const size_t information = done.Information();
    // The full count is sent even when fewer bytes follow: with an information of 64 and an output
    // buffer of 16, the reply says 64 and carries 16 bytes. A write of 100 bytes says 100 and
    // carries none.
    reply.U32(static_cast<uint32_t>(information));
    // A write reports how many bytes it took; only reads and control requests return bytes.
    const size_t copied = done.Type() == RequestType::Write ? 0 : std::min(information, done.Output().size());
    reply.Bytes(std::span<const uint8_t>(done.Output().data(), copied));
    // Answers to requests the host sent together go back together.
    c->channel->SendReply(reply.Data());
  });
  // Completing the request here runs the routine above, so a refusal also gives its slot back and
  // reaches the client as an ordinary answer with its id. The id is not in pending yet, and
  // erasing it does nothing.
  if (!device || refuse) {
    request->Complete(STATUS_INVALID_PARAMETER);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(connection->lock);
    // OnClosed has already collected the pending requests, so one added now would not be
    // cancelled. The routine does not run on this path, which is why the slot is released by hand.
    if (connection->closed) {
      connection->channel->ReleaseRequestSlot();
      return;
    }
    // Registered before Dispatch, because the request may complete before Dispatch returns: an
    // entry added afterwards would have missed its erase and stayed in the map. The lock is
    // dropped first since the completion routine takes it.
    connection->pending[id] = request;
  }
  device->Dispatch(request, workOnReadingThread_ ? Device::DispatchMode::CallerRuns : Device::DispatchMode::Queued);
}

void DeviceHost::WaitAllClosed() {
  std::unique_lock<std::mutex> hold(lock_);
  changed_.wait(hold, [this] { return open_ == 0; });
}

bool DeviceHost::Listen(std::string* error) {
  // The instance lock is taken before the socket is touched and kept until Run ends, so that a
  // second host of the same service does not take over the path while this one still serves.
  instance_ = ipc::TakeInstanceLock("kernel-instance-" + service_, 2000, error);
  if (!instance_) return false;
  std::filesystem::path path = DriverSocketPath(service_, error);
  if (path.empty()) return false;
  ipc::ChannelServer::Options options;
  options.limits.maxInFlight = kMaxInFlight;
  server_ = std::make_unique<ipc::ChannelServer>(options);
  if (!server_->Listen(path, error)) return false;
  return server_->Start([this](std::shared_ptr<ipc::Channel> channel, const ipc::PeerCredentials& peer) {
    auto connection = std::make_shared<Connection>();
    connection->channel = std::move(channel);
    connection->process = static_cast<int>(peer.pid);
    Accept(connection);
  });
}

// Counts the connection before starting its channel: OnClosed lowers open_, and could otherwise do
// so before it was raised.
void DeviceHost::Accept(const std::shared_ptr<Connection>& connection) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++open_;
    everOpened_ = true;
    // Entries of connections that are gone are dropped at each new one, which keeps the list from
    // growing with every handle ever opened.
    std::erase_if(connections_, [](const std::weak_ptr<Connection>& w) { return w.expired(); });
    connections_.push_back(connection);
    // Both are signalled because Run sleeps on idleWake_ while no handle is open and on changed_
    // while some are.
    changed_.notify_all();
    idleWake_.Wake();
  }
  std::weak_ptr<Connection> weak = connection;
  connection->channel->Start(ipc::Channel::Handlers{
      [this, weak](std::vector<uint8_t>&& payload) {
        if (auto c = weak.lock()) OnFrame(c, std::move(payload));
      },
      [this, connection](ipc::CloseReason) { OnClosed(connection); }});
}

// Runs one frame from the client. Each known operation checks that the payload was used up exactly
// before acting on it; a frame with surplus data or an unknown operation closes the connection as
// malformed.
void DeviceHost::OnFrame(const std::shared_ptr<Connection>& connection, std::vector<uint8_t>&& payload) {
  ipc::WireReader in(payload);
  const uint8_t op = in.U8();
  ipc::WireWriter out;
  if (op == kFrameOpen) {
    const bool writable = in.U8() != 0;
    // Lowered once so that paths match without regard to case. The file name cut from it below is
    // therefore lower case too.
    const std::string path = LowerText(in.Text());
    if (!in.AtEnd()) return connection->channel->Close(ipc::CloseReason::Malformed);
    Device* found = nullptr;
    std::string fileName;
    for (const auto& device : driver_.Devices()) {
      if (device->Removed()) continue;
      for (const auto& candidate : device->InterfacePaths()) {
        const std::string lower = LowerText(candidate);
        if (path.compare(0, lower.size(), lower) != 0) continue;
        // The interface path itself, or one followed by a name inside the device.
        if (path.size() == lower.size() || path[lower.size()] == '\\') {
          // The name keeps its leading backslash: for the interface path "dev#{c}", opening
          // "dev#{c}\pin" gives "\pin", opening "dev#{c}" gives an empty name, and "dev#{c}x" does
          // not match.
          found = device.get();
          fileName = path.substr(lower.size());
        }
      }
      for (const auto& name : device->SymbolicLinks()) {
        if (path == LowerText(name)) {
          found = device.get();
          fileName.clear();
        }
      }
    }
    const NTSTATUS status = found ? found->OpenFile(fileName) : STATUS_OBJECT_NAME_NOT_FOUND;
    // A device that refuses the file is forgotten, so later I/O on this connection is refused and
    // OnClosed does not ask it to clean up a file it never opened.
    if (!NT_SUCCESS(status)) found = nullptr;
    {
      std::lock_guard<std::mutex> hold(connection->lock);
      connection->device = found;
      connection->fileName = fileName;
      connection->writable = writable;
    }
    out.U8(kFrameOpen);
    out.I32(status);
    connection->channel->Send(out.Data());
    return;
  }
  if (op == kFrameList) {
    const std::string interfaceClass = LowerText(in.Text());
    if (!in.AtEnd()) return connection->channel->Close(ipc::CloseReason::Malformed);
    std::vector<std::string> paths;
    for (const auto& device : driver_.Devices()) {
      if (device->Removed()) continue;
      for (const auto& candidate : device->InterfacePaths()) {
        // Compared in lower case but returned as the device spells it. The "#" makes the class
        // match as a whole last part: "dev#{c}" fits the class "{c}", "dev#x{c}" does not.
        if (EndsWith(LowerText(candidate), "#" + interfaceClass)) paths.push_back(candidate);
      }
    }
    out.U8(kFrameList);
    out.U32(static_cast<uint32_t>(paths.size()));
    for (const auto& p : paths) out.Text(p);
    connection->channel->Send(out.Data());
    return;
  }
  if (op == kFrameIo) {
    const uint64_t id = in.U64();
    const uint32_t code = in.U32();
    const uint32_t outputLength = in.U32();
    auto input = in.Bytes();
    if (!in.AtEnd()) return connection->channel->Close(ipc::CloseReason::Malformed);
    // No buffer is made for an output the control code could never fill.
    const bool tooLong = outputLength > connection->channel->MaxFrame() / 2 ||
                         (outputLimit_ && outputLength > outputLimit_(code));
    // A handle with its limit of requests in the driver is not read until one completes.
    if (!connection->channel->AcquireRequestSlot()) return;
    bool writable = false;
    {
      std::lock_guard<std::mutex> hold(connection->lock);
      writable = connection->writable;
    }
    // An output that is too long still becomes a request, with no output space and marked for
    // refusal, so that the client gets an answer for its id instead of waiting for one.
    Submit(connection, id, Request::MakeDeviceControl(code, input, tooLong ? 0 : outputLength, writable), tooLong);
    return;
  }
  if (op == kFrameRead || op == kFrameWrite) {
    const uint64_t id = in.U64();
    uint32_t length = 0;
    std::span<const uint8_t> data;
    if (op == kFrameRead) {
      length = in.U32();
    } else {
      data = in.Bytes();
    }
    if (!in.AtEnd()) return connection->channel->Close(ipc::CloseReason::Malformed);
    // Length stays 0 for a write, so this can refuse only a read. With a largest frame of 1000
    // bytes, a read of 500 passes and one of 501 is refused.
    const bool tooLong = length > connection->channel->MaxFrame() / 2;
    if (!connection->channel->AcquireRequestSlot()) return;
    bool writable = false;
    {
      std::lock_guard<std::mutex> hold(connection->lock);
      writable = connection->writable;
    }
    const RequestType type = op == kFrameRead ? RequestType::Read : RequestType::Write;
    Submit(connection, id, Request::MakeReadWrite(type, data, tooLong ? 0 : length, writable), tooLong);
    return;
  }
  if (op == kFrameDetails) {
    const std::string interfaceClass = LowerText(in.Text());
    if (!in.AtEnd()) return connection->channel->Close(ipc::CloseReason::Malformed);
    // The entries go to a writer of their own because their count stands before them in the frame
    // and is known only after the loop.
    ipc::WireWriter entries;
    uint32_t count = 0;
    for (const auto& device : driver_.Devices()) {
      if (device->Removed()) continue;
      for (const auto& candidate : device->InterfacePaths()) {
        if (!EndsWith(LowerText(candidate), "#" + interfaceClass)) continue;
        ++count;
        entries.Text(candidate);
        entries.Text(device->FriendlyName());
        entries.U32(static_cast<uint32_t>(device->HardwareIds().size()));
        for (const auto& hardwareId : device->HardwareIds()) entries.Text(hardwareId);
      }
    }
    out.U8(kFrameDetails);
    out.U32(count);
    std::vector<uint8_t> frame = out.Data();
    frame.insert(frame.end(), entries.Data().begin(), entries.Data().end());
    connection->channel->Send(frame);
    return;
  }
  // Cancels everything pending on the handle; the frame carries no id. The requests are copied out
  // first because a cancelled one may complete at once, and its routine takes the same lock to
  // erase itself.
  if (op == kFrameCancel) {
    std::vector<RequestPtr> pending;
    {
      std::lock_guard<std::mutex> hold(connection->lock);
      for (auto& [id, request] : connection->pending) pending.push_back(request);
    }
    for (auto& request : pending) request->Cancel();
    return;
  }
  connection->channel->Close(ipc::CloseReason::Malformed);
}

void DeviceHost::OnClosed(const std::shared_ptr<Connection>& connection) {
  std::vector<RequestPtr> pending;
  Device* device = nullptr;
  {
    std::lock_guard<std::mutex> hold(connection->lock);
    // Setting closed and emptying pending under one lock leaves no gap: a request in Submit either
    // is in the map already and gets cancelled below, or finds closed set and is dropped.
    connection->closed = true;
    for (auto& [id, request] : connection->pending) pending.push_back(request);
    connection->pending.clear();
    device = connection->device;
  }
  // The handle is gone: what it left pending is cancelled, then the driver cleans up after it.
  for (auto& request : pending) request->Cancel();
  // The last value tells the device whether this was the process's last handle on it. With two
  // open handles, closing the first passes false and closing the second passes true.
  if (device != nullptr)
    device->CleanupFile({connection.get(), connection->process, !ProcessHoldsDevice(*connection, device)});
  // The count falls only after the cleanup, so whoever waits for zero knows that the driver is
  // done with the handle. Signalling under the lock keeps that waiter from going on, and perhaps
  // destroying the host, while these members are in use.
  std::lock_guard<std::mutex> hold(lock_);
  --open_;
  changed_.notify_all();
  idleWake_.Wake();
}

// Tells whether another open connection of the same process has this device. Connection locks are
// taken after lock_ is released, on strong references gathered under it.
bool DeviceHost::ProcessHoldsDevice(const Connection& closed, const Device* device) {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& weak : connections_) {
      if (auto c = weak.lock(); c && c.get() != &closed && c->process == closed.process) open.push_back(c);
    }
  }
  // Each closing handle is marked closed before it looks at the others: of two that close at once,
  // the later to look finds both closed, so one of them is always told it was the last.
  return std::any_of(open.begin(), open.end(), [&](const std::shared_ptr<Connection>& c) {
    std::lock_guard<std::mutex> hold(c->lock);
    return !c->closed && c->device == device;
  });
}

// Serves until Stop is called or no handle has been open for the idle time, then shuts down in
// order: no new connections, the open ones finished, the instance lock released last so that a
// successor starts after the final cleanup.
void DeviceHost::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (stop_) break;
    if (open_ == 0) {
      // A driver started for an opener waits for it as long as the opener waits for the start: on
      // a busy machine the opener may connect later than the idle time after the start.
      const uint32_t waitMs = everOpened_ ? idleMs_ : std::max(idleMs_, ipc::ActivationOptions{}.startTimeoutMs);
      if (!WaitWhileIdle(hold, sys::DeadlineAfter(waitMs))) break;
    } else {
      changed_.wait(hold, [this] { return stop_ || open_ == 0; });
    }
  }
  const bool stopping = stop_;
  hold.unlock();
  if (server_) server_->StopListening();
  // Only a stop closes handles by force. After an idle end, a connection that was accepted at the
  // last moment is served until its client closes it.
  if (stopping) CloseAll();
  WaitAllClosed();
  instance_.reset();
}

// Returns false when the deadline passes with the host still idle, true when a handle opened or a
// stop was asked for. The lock is released for the wait, since those who wake it hold that lock
// while doing so.
bool DeviceHost::WaitWhileIdle(std::unique_lock<std::mutex>& hold, uint64_t deadlineMs) {
  while (!stop_ && open_ == 0) {
    hold.unlock();
    const bool woken = sys::WaitForWake(idleWake_, deadlineMs);
    hold.lock();
    // Looked at again under the lock: a connection accepted just as the time ran out keeps the
    // host running.
    if (!woken) return stop_ || open_ != 0;
  }
  return true;
}

// Only asks for the end; Run does the closing on its own thread.
void DeviceHost::Stop() {
  std::lock_guard<std::mutex> hold(lock_);
  stop_ = true;
  changed_.notify_all();
  idleWake_.Wake();
}

int DeviceHost::OpenHandles() const {
  std::lock_guard<std::mutex> hold(lock_);
  return open_;
}

}  // namespace vm::kernel
