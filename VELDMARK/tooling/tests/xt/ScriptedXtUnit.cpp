/*
 * Plays the unit on a thread of its own: Run waits for bytes, Handle takes them one at a time
 * through echo and frame states, and StartFrame and FrameComplete decide the answer. A command is
 * logged only when the host has returned the unit's ACK, while a query is answered and logged at
 * once. Send, Handle and their helpers expect lock_ to be held; the setters and log readers take
 * it themselves. busy_ is atomic and outside the lock, so that Idle can tell QuietClockDriver when
 * the clock may move.
 */
#include "ScriptedXtUnit.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace veld::test {

namespace {
constexpr std::uint8_t kAck = 0xAA, kNak = 0x55, kFill = 'P', kEnd = 'Z', kHost = 0xF0, kTerminal = 0xF1;

bool IsQuery(std::uint8_t opcode) { return opcode == 1 || opcode == 2 || opcode == 4 || opcode == 6; }
}  // namespace

ScriptedXtUnit::ScriptedXtUnit(int masterFd) : master_(masterFd) { thread_ = std::thread([this] { Run(); }); }

ScriptedXtUnit::~ScriptedXtUnit() {
  // An eventfd takes an 8-byte count. Writing 1 makes stop_ readable, which wakes the poll in Run
  // that has no time-out.
  const std::uint64_t one = 1;
  if (::write(stop_, &one, sizeof one) < 0) {
  }
  // The thread still polls stop_, so it must end before the descriptor closes. master_ is not
  // closed here and stays the caller's to close.
  thread_.join();
  ::close(stop_);
}

void ScriptedXtUnit::Run() {
  for (;;) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) return;
    // Raised before the read, so at no moment is a byte neither on the line nor covered by busy_.
    busy_ = true;
    std::uint8_t buffer[256];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      std::lock_guard hold(lock_);
      for (ssize_t i = 0; i < n; ++i) Handle(buffer[i]);
    }
    busy_ = false;
  }
}

bool ScriptedXtUnit::Idle() {
  // Looking at the line first: a byte the unit has taken keeps it busy until it is answered.
  pollfd fd = {master_, POLLIN, 0};
  if (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) return false;
  return !busy_.load();
}

void ScriptedXtUnit::Send(const Bytes& bytes) {
  toHost_.insert(toHost_.end(), bytes.begin(), bytes.end());
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // A short or failed write goes round again until the whole reply is out.
    const ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
}

int ScriptedXtUnit::DataCount(std::uint8_t opcode) const {
  switch (opcode) {
    case 7: case 23: case 24: case 25: case 26:
      return 1;
    case 8: case 11:
      return 2;
    case 43:
      return 3;
    case 38:
      return offsetBytes_;
    case 34: case 35: case 36: case 37:
      return 4;
    default:
      return 0;
  }
}

void ScriptedXtUnit::Handle(std::uint8_t b) {
  fromHost_.push_back(b);
  if (!hostMode_) {
    // The console takes keys; the first of the two raw wake-up bytes switches to host mode.
    if (b == kHost) {
      hostMode_ = true;
      swallowWake_ = true;
    }
    return;
  }
  // The second wake-up byte gets no echo. Any other byte ends the wait and is handled normally.
  if (swallowWake_ && b == kHost) {
    swallowWake_ = false;
    return;
  }
  swallowWake_ = false;
  // Silence comes after the log and the wake-up, so bytes are still recorded and host mode can
  // still be entered.
  if (silent_) return;
  Send({b});  // the echo
  switch (state_) {
    case State::FrameStart:
      StartFrame(b);
      break;
    case State::Frame:
      frame_.push_back(b);
      if (frame_.size() == frameLength_) FrameComplete();
      break;
    case State::AwaitConfirm:
      if (b == kAck) {
        Send({kAck});
        // The checksum is left out of the log.
        commands_.push_back(Bytes(frame_.begin(), frame_.end() - 1));
        if (frame_[0] == kTerminal) hostMode_ = false;
        state_ = State::FrameStart;
      } else {
        state_ = State::FrameStart;
        // Anything but an ACK drops the command unlogged, and the byte itself may begin the next
        // frame.
        StartFrame(b);
      }
      break;
    case State::ResyncWait:
      // Other bytes are echoed and dropped until kEnd arrives. The host then reads kEnd twice, as
      // echo and as answer.
      if (b == kEnd) {
        ++resyncs_;
        Send({kEnd});
        state_ = State::FrameStart;
      }
      break;
  }
}

void ScriptedXtUnit::StartFrame(std::uint8_t b) {
  if (b == kEnd) {
    ++resyncs_;
    Send({kEnd});
    return;
  }
  if (b == kFill) return;
  frame_ = {b};
  // A query is its opcode sent twice. A command is opcode, data and checksum, so opcode 43 with
  // three data bytes makes a frame of 5.
  frameLength_ = IsQuery(b) ? 2 : static_cast<std::size_t>(2 + DataCount(b));
  state_ = State::Frame;
}

void ScriptedXtUnit::FrameComplete() {
  const std::uint8_t opcode = frame_[0];
  if (IsQuery(opcode)) {
    if (frame_[1] != opcode) {
      Send({kNak});
      state_ = State::ResyncWait;
      return;
    }
    Bytes reply;
    switch (opcode) {
      case 1:
        reply = {static_cast<std::uint8_t>(firmware_), static_cast<std::uint8_t>(firmware_ >> 8)};
        break;
      case 2:
        reply = {static_cast<std::uint8_t>(status_), static_cast<std::uint8_t>(status_ >> 8),
                 static_cast<std::uint8_t>(status_ >> 16), static_cast<std::uint8_t>(status_ >> 24),
                 static_cast<std::uint8_t>(status2_), static_cast<std::uint8_t>(status2_ >> 8)};
        break;
      case 4:
        reply = {static_cast<std::uint8_t>(flags_), static_cast<std::uint8_t>(flags_ >> 8)};
        break;
      default:
        reply = {carousel_};
        break;
    }
    // The XOR covers opcode and reply: firmware 0x0233 goes out as 01 33 02 with checksum 30, or
    // 31 when corrupted.
    std::uint8_t checksum = opcode;
    for (std::uint8_t r : reply) checksum ^= r;
    if (corrupt_ > 0) {
      --corrupt_;
      ++checksum;
    }
    // Stray bytes go ahead of the opcode and do not count in the checksum.
    Bytes answer = stray_;
    answer.push_back(opcode);
    answer.insert(answer.end(), reply.begin(), reply.end());
    answer.push_back(checksum);
    Send(answer);
    queries_.push_back(opcode);
    state_ = State::FrameStart;
    return;
  }
  std::uint8_t checksum = 0;
  for (std::size_t i = 0; i + 1 < frame_.size(); ++i) checksum ^= frame_[i];
  // A frame with a wrong checksum also uses up one pending refusal.
  if (checksum != frame_.back() || refuse_ > 0) {
    if (refuse_ > 0) --refuse_;
    Send({kNak});
    state_ = State::ResyncWait;
    return;
  }
  // The frame was valid but is neither acknowledged nor logged, and only kEnd gets the unit out of
  // this state.
  if (neverAck_) {
    state_ = State::ResyncWait;
    return;
  }
  Send({kAck});
  state_ = State::AwaitConfirm;
}

// Run holds the lock for a whole read, so a new value takes effect between reads and not in the
// middle of one.
#define XT_UNIT_SETTER(Name, Type, field) \
  void ScriptedXtUnit::Name(Type value) { \
    std::lock_guard hold(lock_);          \
    field = value;                        \
  }
XT_UNIT_SETTER(SetFirmware, std::uint16_t, firmware_)
XT_UNIT_SETTER(SetFlags, std::uint16_t, flags_)
XT_UNIT_SETTER(SetCarouselPosition, std::uint8_t, carousel_)
XT_UNIT_SETTER(SetOffsetBytes, int, offsetBytes_)
XT_UNIT_SETTER(SetHostMode, bool, hostMode_)
XT_UNIT_SETTER(GoSilent, bool, silent_)
XT_UNIT_SETTER(RefuseNextFrames, int, refuse_)
XT_UNIT_SETTER(NeverAcknowledge, bool, neverAck_)
XT_UNIT_SETTER(StrayBeforeQueryReply, Bytes, stray_)
XT_UNIT_SETTER(CorruptNextQueryChecksums, int, corrupt_)
#undef XT_UNIT_SETTER

void ScriptedXtUnit::SetStatus(std::uint32_t status, std::uint16_t status2) {
  std::lock_guard hold(lock_);
  status_ = status;
  status2_ = status2;
}

void ScriptedXtUnit::SendNow(const Bytes& bytes) {
  // The lock keeps these bytes from landing inside an answer.
  std::lock_guard hold(lock_);
  Send(bytes);
}

Bytes ScriptedXtUnit::FromHost() {
  std::lock_guard hold(lock_);
  return fromHost_;
}

Bytes ScriptedXtUnit::ToHost() {
  std::lock_guard hold(lock_);
  return toHost_;
}

std::vector<Bytes> ScriptedXtUnit::Commands() {
  std::lock_guard hold(lock_);
  return commands_;
}

Bytes ScriptedXtUnit::Queries() {
  std::lock_guard hold(lock_);
  return queries_;
}

int ScriptedXtUnit::Resyncs() {
  std::lock_guard hold(lock_);
  return resyncs_;
}

bool ScriptedXtUnit::HostMode() {
  std::lock_guard hold(lock_);
  return hostMode_;
}

// The script and the protocol state stay as they are, so a frame in progress goes on.
void ScriptedXtUnit::ClearLog() {
  std::lock_guard hold(lock_);
  fromHost_.clear();
  toHost_.clear();
  commands_.clear();
  queries_.clear();
  resyncs_ = 0;
}

QuietClockDriver::QuietClockDriver(vm::sys::ManualClock& clock, ScriptedXtUnit& unit,
                                   std::function<std::size_t()> threads)
    : clock_(clock), unit_(unit), threads_(std::move(threads)) {
  thread_ = std::thread([this] {
    int idleSpins = 0;
    while (!stop_) {
      if (clock_.Waiters() >= threads_() && unit_.Idle()) {
        clock_.Advance(1);
        idleSpins = 0;
      } else if (++idleSpins < 64) {
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
  });
}

// The thread uses the clock and the unit by reference, so the driver must be destroyed before
// either of them.
QuietClockDriver::~QuietClockDriver() {
  stop_ = true;
  thread_.join();
}

}  // namespace veld::test
