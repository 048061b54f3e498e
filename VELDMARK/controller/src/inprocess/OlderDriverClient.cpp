// The cards' older driver reached through the platform's device open: each request encoded with
// its data by value, sent by DeviceIoControl and its answer decoded; an event registration kept
// alive by a pending wait that a thread of its own turns into the card class's event object.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>

#include "VELDMARK/controller/inprocess/CardDevice.h"
#include "common/host/HostErrors.h"
#include "oldercard/OlderDriverInterface.h"
#include "pcidriver/DriverRequest.h"
#include "platform/com/remote/Wire.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"

namespace veld {

namespace host = vm::host;
using namespace olderdriver;

namespace {

// A 32-bit token no other registration of this process is likely to share with another client's.
uint32_t NewToken() {
  static std::mutex lock;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard hold(lock);
  // Zero is drawn again because SetEvent and Stop send 0 in the token's place to withdraw a
  // registration.
  uint32_t token = 0;
  while (token == 0) token = generator();
  return token;
}

// Plain requests go out through Call, which strips the status word and hands back the rest. Events
// take a second path: SetEvent registers with a token, a thread in Forward keeps a wait pending in
// the driver, and Stop ends both. The map's lock is held only for short changes to it, as stopping
// a forwarder blocks.
class OlderDriverFile final : public CardDevice {
 public:
  explicit OlderDriverFile(std::unique_ptr<vm::kernel::DeviceFile> file) : m_file(std::move(file)) {}
  // The map is emptied under the lock, but the threads are stopped outside it. They end before
  // m_file is destroyed, which they use until then.
  ~OlderDriverFile() override {
    std::map<int32_t, std::unique_ptr<Forwarder>> left;
    {
      std::lock_guard hold(m_lock);
      left.swap(m_forwarders);
    }
    for (auto& [type, forwarder] : left) Stop(type, *forwarder);
  }

  int16_t Transact(int16_t card, const TVXRequest& r) override {
    TransactRecord record;
    record.function = ToUnderlying(r.function);
    record.requestBytes = r.requestBytes;
    record.replyBytes = r.replyBytes;
    record.segmentCount = r.segmentCount;
    record.words.assign(r.request.begin(), r.request.begin() + r.requestBytes / 4);
    // Unused segments are encoded with length 0, so that no left-over length from the caller
    // reaches the driver.
    for (size_t i = 0; i < TVXRequest::kMaxSegments; ++i) {
      record.segmentLengths[i] = i < r.segmentCount ? r.segmentLengths[i] : int16_t{0};
      if (i < r.segmentCount) {
        record.segments[i].assign(r.segments[i].begin(), r.segments[i].begin() + r.segmentLengths[i]);
      }
    }
    vm::ipc::WireWriter in;
    in.I32(card);
    std::vector<uint8_t> bytes = in.Take();
    EncodeTransact(record, bytes);
    std::vector<uint8_t> out;
    const int16_t status = Call(IOCTL_TAVRIXPCI_SHARED_CALL_ICM, bytes, 4u + r.replyBytes, &out);
    vm::ipc::WireReader reply(out);
    // A short answer fills only the words that came: 8 bytes for a request of 12 set two words and
    // leave the third as the caller had it.
    for (size_t i = 0; i < r.replyBytes / 4u && reply.Remaining() >= 4; ++i) r.reply[i] = reply.U32();
    return status;
  }
  int16_t ReadCell(int16_t card, int32_t addr, int32_t* value) override {
    std::vector<uint8_t> out;
    const int16_t status = Call(IOCTL_TAVRIXPCI_NT_READ_DPR_WORD, Fields(card, {addr}), 8, &out);
    // A failed call leaves no payload, so the value becomes 0; only the status tells this from a
    // cell that holds 0.
    if (value) *value = static_cast<int32_t>(First(out));
    return status;
  }
  int16_t WriteCell(int16_t card, int32_t addr, int32_t value) override {
    return Call(IOCTL_TAVRIXPCI_NT_WRITE_DPR_WORD, Fields(card, {addr, value}), 4);
  }
  int16_t ReadWord(int16_t card, int32_t addr, int16_t* value) override {
    std::vector<uint8_t> out;
    const int16_t status = Call(IOCTL_TAVRIXPCI_NT_READ_DPR_RAW, Fields(card, {addr}), 8, &out);
    if (value) *value = static_cast<int16_t>(First(out) & 0xFFFF);
    return status;
  }
  int16_t WriteWord(int16_t card, int32_t addr, int32_t value) override {
    return Call(IOCTL_TAVRIXPCI_NT_WRITE_DPR_RAW, Fields(card, {addr, value}), 4);
  }
  int16_t ReadTerminalByte(int16_t card, char* c) override {
    std::vector<uint8_t> out;
    const int16_t status = Call(IOCTL_TAVRIXPCI_NT_READ_CHAR, Fields(card, {}), 8, &out);
    if (c) *c = static_cast<char>(First(out) & 0xFF);
    return status;
  }
  int16_t WriteTerminalByte(int16_t card, uint8_t c) override {
    return Call(IOCTL_TAVRIXPCI_NT_WRITE_CHAR, Fields(card, {c}), 4);
  }
  int16_t ResetController(int16_t card, int32_t bootSource) override {
    return Call(IOCTL_TAVRIXPCI_NT_RESET_CONTROLLER, Fields(card, {bootSource}), 4);
  }
  int16_t DownloadProgram(int16_t card, int32_t mode, std::span<const uint8_t> text) override {
    std::vector<uint8_t> in = Fields(card, {mode});
    // The text has no length field of its own; it runs to the end of the request.
    in.insert(in.end(), text.begin(), text.end());
    return Call(IOCTL_TAVRIXPCI_NT_DOWNLOAD_PROGRAM, in, 4);
  }
  int16_t UploadProgram(int16_t card, int32_t mode, std::span<uint8_t> buffer, uint32_t* length) override {
    const uint32_t capacity = static_cast<uint32_t>(std::min<size_t>(buffer.size(), kMaxUploadBytes));
    std::vector<uint8_t> out;
    // The answer is the status, the announced length and the text, hence 8 bytes more than the
    // capacity.
    const int16_t status = Call(IOCTL_TAVRIXPCI_NT_UPLOAD_PROGRAM,
                                Fields(card, {mode, static_cast<int32_t>(capacity)}), 8 + capacity, &out);
    vm::ipc::WireReader answer(out);
    const uint32_t announced = answer.Remaining() >= 4 ? answer.U32() : 0;
    // Copies no more than was announced, was received or fits. The caller still gets the announced
    // length, so with 2000 announced and room for 1000 it can see that text is missing.
    const size_t n = std::min<size_t>({announced, answer.Remaining(), buffer.size()});
    if (n > 0) answer.Raw(buffer.data(), n);
    if (length) *length = announced;
    return status;
  }
  int16_t LoadCOFF(int16_t card, std::span<const SectionBlock> blocks, uint32_t entryPoint, int32_t loadMode) override {
    SectionImage image;
    image.entryPoint = entryPoint;
    image.loadMode = loadMode;
    for (const SectionBlock& block : blocks) {
      image.addresses.push_back(block.address);
      image.blocks.push_back(block.words);
    }
    std::vector<uint8_t> in = Fields(card, {});
    EncodeSections(image, in);
    return Call(IOCTL_TAVRIXPCI_NT_LOAD_APPLICATION, in, 4);
  }
  // Only the status counts: the rest of the answer is dropped, and LoadHexImage takes success to
  // mean that BulkLoad can be used.
  int16_t QueryBulkLoad(int16_t card) override { return Call(IOCTL_TAVRIXPCI_NT_GET_DRIVER_VERSION, Fields(card, {}), 8); }
  int16_t BulkLoad(int16_t card, std::span<const uint32_t> words) override {
    vm::ipc::WireWriter in;
    in.I32(card);
    in.U32(static_cast<uint32_t>(words.size()));
    for (uint32_t word : words) in.U32(word);
    return Call(IOCTL_TAVRIXPCI_NT_LOAD_FPGA, in.Data(), 4);
  }

  // Replaces or withdraws the registration of one event type. The old forwarder is taken out of
  // the map first and stopped with the lock released, since Stop waits for its thread.
  int16_t SetEvent(int16_t card, int32_t type, std::shared_ptr<vm::sys::Event> event) override {
    std::unique_ptr<Forwarder> old;
    {
      std::lock_guard hold(m_lock);
      if (auto it = m_forwarders.find(type); it != m_forwarders.end()) {
        old = std::move(it->second);
        m_forwarders.erase(it);
      }
    }
    if (!event) {
      if (old) return Stop(type, *old);
      // Without a forwarder in the map there is no token to name, but the withdrawal still goes to
      // the driver.
      return Call(IOCTL_TAVRIXPCI_NT_WAIT_EVENT, Fields(card, {type, 0}), 4);
    }
    if (old) Stop(type, *old);
    auto forwarder = std::make_unique<Forwarder>();
    forwarder->card = card;
    forwarder->token = NewToken();
    forwarder->event = std::move(event);
    // Registered before the thread starts, since the waits it sends name this token. If the driver
    // refuses, the forwarder is dropped with no thread running.
    if (int16_t status = Call(IOCTL_TAVRIXPCI_NT_WAIT_EVENT,
                              Fields(card, {type, static_cast<int32_t>(forwarder->token)}), 4)) {
      return status;
    }
    // The thread keeps a plain pointer: moving the unique_ptr into the map does not move the
    // object, and Stop joins the thread before the object is destroyed.
    Forwarder* f = forwarder.get();
    forwarder->thread.Start("CardEventWait" + std::to_string(type), [this, f, type] { Forward(*f, type); });
    std::lock_guard hold(m_lock);
    m_forwarders[type] = std::move(forwarder);
    return host::kErrSuccess;
  }

 private:
  struct Forwarder {
    int16_t card = 0;
    uint32_t token = 0;
    std::shared_ptr<vm::sys::Event> event;
    std::atomic<bool> stop{false};
    std::mutex lock;  // over `wait` and the start of the next one against `stop`
    // Shared with Forward, so Stop can abandon the wait while the thread is still waiting on it.
    std::shared_ptr<vm::kernel::PendingIo> wait;
    vm::sys::Thread thread;
  };

  static std::vector<uint8_t> Fields(int16_t card, std::initializer_list<int32_t> values) {
    vm::ipc::WireWriter w;
    w.I32(card);
    for (int32_t v : values) w.I32(v);
    return w.Take();
  }
  // The first 32-bit value after the status.
  static uint32_t First(const std::vector<uint8_t>& out) {
    vm::ipc::WireReader r(out);
    return r.Remaining() >= 4 ? r.U32() : 0;
  }

  // One request: its status (the low 16 bits of the first output word), 1084 when the call
  // failed, 1092 when the driver did not answer within the request's time-out. `payload`
  // receives the output after the status.
  int16_t Call(uint32_t code, std::span<const uint8_t> in, uint32_t outputLength, std::vector<uint8_t>* payload = nullptr) {
    std::vector<uint8_t> out(outputLength);
    uint32_t returned = 0;
    if (const int16_t failed = tavrixpci::TimedRequest(*m_file, code, in, out, &returned)) return failed;
    if (returned < 4) return host::kErrDriverCallFailed;
    vm::ipc::WireReader r(out);
    const int16_t status = static_cast<int16_t>(r.U32() & 0xFFFF);
    if (payload) payload->assign(out.begin() + 4, out.begin() + std::min<uint32_t>(returned, outputLength));
    return status;
  }

  // Turns each completion of the registration's pending wait into the event object: the next
  // wait goes out first, so no event falls between two waits.
  void Forward(Forwarder& f, int32_t type) {
    const std::vector<uint8_t> in = Fields(f.card, {type, static_cast<int32_t>(f.token)});
    for (auto io = NextWait(f, in); io != nullptr;) {
      io->Wait();
      // This output has not been through Call, so its first word is the status itself; any value
      // but 0 ends the thread.
      if (f.stop || !vm::kernel::NT_SUCCESS(io->Status()) || First(io->Output()) != 0) break;
      io = NextWait(f, in);
      // The event is set even if NextWait gave nothing because of a stop, as the completion had
      // already happened. The loop then ends.
      f.event->Set();
    }
  }
  // The registration's next pending wait, none once it is being withdrawn.
  std::shared_ptr<vm::kernel::PendingIo> NextWait(Forwarder& f, std::span<const uint8_t> in) {
    // The stop test and the start of the wait share one lock, so either Stop finds the new wait in
    // f.wait or this call sees the stop and starts none.
    std::lock_guard hold(f.lock);
    if (f.stop) return nullptr;
    f.wait = m_file->Start(IOCTL_TAVRIXPCI_NT_EVENT_WAIT, in, 4);
    return f.wait;
  }

  // Withdraws the registration (which ends its pending wait) and waits for its thread. A driver
  // that is gone or does not answer ends no wait: the wait is dropped here.
  int16_t Stop(int32_t type, Forwarder& f) {
    {
      std::lock_guard hold(f.lock);
      f.stop = true;
    }
    // The 0 asks for withdrawal, and the token after it names the registration that is meant.
    const int16_t status =
        Call(IOCTL_TAVRIXPCI_NT_WAIT_EVENT, Fields(f.card, {type, 0, static_cast<int32_t>(f.token)}), 4);
    if (status == host::kErrDriverCallFailed || status == host::kErrHostRxTimeout) {
      std::lock_guard hold(f.lock);
      if (f.wait) m_file->Abandon(f.wait);
    }
    // Joined with f.lock released, because the thread may still need it in NextWait.
    f.thread.Join();
    return status;
  }

  std::unique_ptr<vm::kernel::DeviceFile> m_file;
  std::mutex m_lock;
  // Keyed by event type alone, so a second registration of a type takes the place of the first.
  std::map<int32_t, std::unique_ptr<Forwarder>> m_forwarders;
};

class OlderDriverOpener final : public CardDeviceOpener {
 public:
  std::unique_ptr<CardDevice> Open(const std::string& deviceName) override {
    auto file = vm::kernel::DeviceFile::Open(deviceName, true);
    // A device that cannot be opened gives no object, so callers must test for null.
    if (!file) return nullptr;
    return std::make_unique<OlderDriverFile>(std::move(file));
  }
};

}  // namespace

// One opener for the whole process, made on the first call; it keeps no state of its own between
// calls.
CardDeviceOpener& OlderCardDriver() {
  static OlderDriverOpener opener;
  return opener;
}

}  // namespace veld
