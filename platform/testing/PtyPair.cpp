/*
 * Opens both ends of a pseudo-terminal and moves bytes through the master end within time limits
 * on the steady clock. The master is non-blocking: Send and ReceiveBytes try the transfer first
 * and poll when nothing moved, so a silent line ends in a time-out instead of a hang. The other
 * receiving methods are built on ReceiveBytes. ScopedComPort works apart from the pair, through
 * the environment of the whole process.
 */
#include "platform/testing/PtyPair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vm::testing {

namespace {

void MakeRaw(int fd) {
  termios tio {};
  if (::tcgetattr(fd, &tio) != 0) return;
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
}

// Milliseconds left until `deadline`, at least 0.
int Remaining(std::chrono::steady_clock::time_point deadline) {
  // The cast drops fractions, so 0.9 ms left already counts as 0.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PtyPair::PtyPair() {
  // O_NOCTTY keeps the pair from becoming the controlling terminal; O_CLOEXEC keeps programs
  // started by exec from holding the master open past HangUp.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return;
  }
  char name[256] = {};
  if (::ptsname_r(master_, name, sizeof name) != 0) {
    ADD_FAILURE() << "no pseudo-terminal name: " << std::strerror(errno);
    return;
  }
  device_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) ADD_FAILURE() << "cannot open " << device_ << ": " << std::strerror(errno);
  MakeRaw(master_);
  if (slave_ >= 0) MakeRaw(slave_);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

void PtyPair::HangUp() {
  if (master_ >= 0) ::close(master_);
  // Keeps the destructor from closing this number again, which may belong to another descriptor by
  // then.
  master_ = -1;
}

PtyPair::~PtyPair() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void PtyPair::Send(std::string_view bytes) {
  size_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (sent < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    // EAGAIN means the line's buffer is full: the poll below waits until there is room again.
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd fd = {master_, POLLOUT, 0};
    if (::poll(&fd, 1, Remaining(deadline)) <= 0) break;
  }
  EXPECT_EQ(sent, bytes.size()) << "the pseudo-terminal took only part of what was sent";
}

void PtyPair::Send(const std::vector<uint8_t>& bytes) {
  Send(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<uint8_t> PtyPair::ReceiveBytes(size_t count, int timeoutMs) {
  std::vector<uint8_t> bytes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (bytes.size() < count) {
    uint8_t buffer[512];
    // Asks for no more than is missing, so later bytes stay for the next call: a count of 600 asks
    // for 512 first, then for 88 once those came.
    const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (n > 0) {
      bytes.insert(bytes.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int left = Remaining(deadline);
    if (left == 0) break;
    // After HangUp the descriptor is -1, which poll ignores, so the call waits out its time and
    // returns empty.
    pollfd fd = {master_, POLLIN, 0};
    // A device side that is closed for a moment reports a hang-up: wait in short steps then.
    const int r = ::poll(&fd, 1, std::min(left, 10));
    if (r < 0 && errno != EINTR) break;
  }
  return bytes;
}

std::string PtyPair::Receive(size_t count, int timeoutMs) {
  const auto bytes = ReceiveBytes(count, timeoutMs);
  return std::string(bytes.begin(), bytes.end());
}

std::optional<uint8_t> PtyPair::ReceiveByte(int timeoutMs) {
  const auto bytes = ReceiveBytes(1, timeoutMs);
  if (bytes.empty()) return std::nullopt;
  return bytes[0];
}

// Gathers rounds of up to 4096 bytes until one brings nothing within `quietMs`; a steady sender
// keeps it going.
std::vector<uint8_t> PtyPair::Drain(int quietMs) {
  std::vector<uint8_t> all;
  for (;;) {
    const auto more = ReceiveBytes(4096, quietMs);
    if (more.empty()) return all;
    all.insert(all.end(), more.begin(), more.end());
  }
}

ScopedComPort::ScopedComPort(int port, const std::string& device) : variable_("VELD_COM" + std::to_string(port)) {
  // Copied before setenv can replace it. An unset variable leaves previous_ empty, so the
  // destructor removes the variable instead of setting it to "".
  if (const char* value = std::getenv(variable_.c_str())) previous_ = value;
  ::setenv(variable_.c_str(), device.c_str(), 1);
}

ScopedComPort::~ScopedComPort() {
  if (previous_) {
    ::setenv(variable_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(variable_.c_str());
  }
}

}  // namespace vm::testing
