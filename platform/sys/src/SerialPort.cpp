/*
 * Drives a serial line through a non-blocking terminal descriptor, with reads and writes bounded
 * by interval and total time-outs. Open claims the device, applies the line settings and takes the
 * error counts' starting values before it hands out a port. Read and Write try the descriptor
 * first and enter WaitFor only when it makes no progress, so deadlines, hang-ups and cancellation
 * are decided in one place. An eventfd polled beside the device lets CancelWait end such a wait
 * from another thread.
 */
#include "platform/sys/SerialPort.h"

#include "SerialTermios.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vm::sys {
namespace serial_detail {

bool SpeedFor(uint32_t baud, speed_t& speed) {
  static const std::pair<uint32_t, speed_t> kSpeeds[] = {
      {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
      {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
      {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
      {576000, B576000}, {921600, B921600}, {1000000, B1000000},
  };
  for (const auto& [rate, code] : kSpeeds) {
    if (rate == baud) {
      speed = code;
      return true;
    }
  }
  return false;
}

bool RealClockInstalled() { return dynamic_cast<RealClock*>(&GetClock()) != nullptr; }

// With a multiplier of 2 and a constant of 50, 100 bytes get 2 * 100 + 50 = 250 ms from now. Both
// zero mean no limit, not an instant time-out. The product is taken in 64 bits so that it does not
// wrap.
uint64_t DeadlineFor(uint32_t multiplier, uint32_t constant, size_t size) {
  if (multiplier == 0 && constant == 0) return Clock::kNoDeadline;
  return NowMs() + static_cast<uint64_t>(multiplier) * size + constant;
}

bool SetModemLine(int fd, int line, bool on) {
  return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

}  // namespace serial_detail

// A non-empty environment variable for the port wins over the default name. Port numbers start at
// 1 and ttyS devices at 0, so port 3 is /dev/ttyS2 by default. Numbers below 1 give an empty path.
std::filesystem::path SerialDevicePath(int portNumber) {
  if (portNumber < 1) return {};
  const std::string variable = "VELD_COM" + std::to_string(portNumber);
  if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') {
    return value;
  }
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

std::filesystem::path SerialDevicePath(int portNumber, std::string_view settingDevice) {
  if (!settingDevice.empty()) return std::filesystem::path(settingDevice);
  return SerialDevicePath(portNumber);
}

std::unique_ptr<SerialPort> SerialPort::Open(const std::filesystem::path& device,
                                             const LineSettings& settings,
                                             const Timeouts& timeouts, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<SerialPort> {
    if (error) *error = device.string() + ": " + why;
    return nullptr;
  };
  // O_NONBLOCK keeps the open from waiting for carrier, and the read and write loops rely on it to
  // get EAGAIN instead of blocking. O_NOCTTY keeps the line from becoming the controlling
  // terminal.
  UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) return fail(std::strerror(errno));
  if (!::isatty(fd.Get())) return fail("not a serial device");
  // The lock turns away another opener that also takes it, at once because of LOCK_NB; TIOCEXCL
  // then makes ordinary further opens of the terminal fail.
  if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return fail("in use");
  ::ioctl(fd.Get(), TIOCEXCL);
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.Valid()) return fail(std::strerror(errno));
  std::unique_ptr<SerialPort> port(new SerialPort(std::move(fd), std::move(wake), device));
  if (!port->Configure(settings)) return fail("the line settings were refused");
  port->SetTimeouts(timeouts);
  port->ClearErrors();  // the driver's counts run since boot; errors count from the open on
  return port;
}

SerialPort::SerialPort(UniqueFd fd, UniqueFd wake, std::filesystem::path device)
    : fd_(std::move(fd)), wake_(std::move(wake)), device_(std::move(device)) {}

// The exclusive mode outlives the handle on a pseudo-terminal whose other side stays open; it is
// given up, so that the owner (or the next one) can open the port again.
SerialPort::~SerialPort() {
  if (fd_.Valid()) ::ioctl(fd_.Get(), TIOCNXCL);
}

namespace serial_detail {

bool BuildTermios(const LineSettings& settings, termios& tio) {
  speed_t speed;
  if (!serial_detail::SpeedFor(settings.baud, speed)) return false;
  ::cfmakeraw(&tio);
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return false;
  // cfmakeraw leaves some of these bits as they were; without clearing the group, an earlier
  // user's stop bits or flow control would remain.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  switch (settings.dataBits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 8: tio.c_cflag |= CS8; break;
    default: return false;
  }
  switch (settings.parity) {
    case Parity::None: break;
    case Parity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: tio.c_cflag |= PARENB; break;
    // CMSPAR turns odd parity into a constant 1 bit (mark) and even parity into a constant 0 bit
    // (space).
    case Parity::Mark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
  }
  tio.c_iflag &= ~(INPCK | IGNPAR | PARMRK | ISTRIP | IXON | IXOFF | IXANY);
  // With IGNPAR and PARMRK off, a byte that fails the parity check is read as a zero byte instead
  // of being dropped or marked.
  if (settings.parity != Parity::None) tio.c_iflag |= INPCK;
  // One and a half stop bits exist only with five data bits; the driver's two stop bits are it.
  if (settings.stopBits != StopBits::One) tio.c_cflag |= CSTOPB;
  if (settings.ctsFlow) tio.c_cflag |= CRTSCTS;
  tio.c_cflag |= CLOCAL | CREAD;
  // With both zero a read returns at once, giving 0 when nothing has come. That is why Read does
  // not take 0 for the end of the line.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return true;
}

}  // namespace serial_detail

// `settings_` changes only on success, so after a refusal it still holds the settings applied
// before.
bool SerialPort::Configure(const LineSettings& settings) {
  termios tio {};
  if (::tcgetattr(fd_.Get(), &tio) != 0 || !serial_detail::BuildTermios(settings, tio) ||
      ::tcsetattr(fd_.Get(), TCSANOW, &tio) != 0) {
    return false;
  }
  settings_ = settings;
  return true;
}

bool SerialPort::SetRts(bool on) { return serial_detail::SetModemLine(fd_.Get(), TIOCM_RTS, on); }

bool SerialPort::SetDtr(bool on) { return serial_detail::SetModemLine(fd_.Get(), TIOCM_DTR, on); }

// With the real clock the wait blocks in poll until the deadline. With an injected clock the
// device is looked at and the clock's sleep taken in 1 ms steps, so the test's clock decides
// when the time-out passes.
WaitResult SerialPort::WaitFor(short events, uint64_t deadline) {
  const bool real = serial_detail::RealClockInstalled();
  for (;;) {
    int timeout = -1;
    if (deadline != Clock::kNoDeadline) {
      const uint64_t now = NowMs();
      // Under an injected clock poll only looks and returns. A real wait longer than INT_MAX ms is
      // cut to that, and the loop polls again for the rest.
      timeout = (!real || now >= deadline) ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX));
    }
    pollfd fds[2] = {{fd_.Get(), events, 0}, {wake_.Get(), POLLIN, 0}};
    const int r = ::poll(fds, 2, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Failed;
    }
    // Checked before the device, so a cancellation wins even when data is waiting. The read resets
    // the counter: several CancelWait calls before it end one wait, and a call made while nobody
    // waits ends the next.
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      if (::read(wake_.Get(), &count, sizeof count) < 0) {
        // Already taken by another waiter: still a cancellation for this one.
      }
      return WaitResult::Cancelled;
    }
    // A hung-up line reports itself readable for ever while reads give nothing: told apart, so
    // that no reader waits on it again.
    if (fds[0].revents & POLLHUP) return WaitResult::HungUp;
    // Readable stands for whichever event was asked for, POLLOUT included. POLLERR gives it too,
    // so that the caller's next read or write meets the error itself.
    if (fds[0].revents & (events | POLLERR)) return WaitResult::Readable;
    if (fds[0].revents & POLLNVAL) return WaitResult::Failed;
    if (deadline != Clock::kNoDeadline && NowMs() >= deadline) return WaitResult::TimedOut;
    if (!real) SleepMs(1);
  }
}

WaitResult SerialPort::WaitReadable(uint32_t timeoutMs) {
  return WaitFor(POLLIN, DeadlineAfter(timeoutMs));
}

void SerialPort::CancelWait() {
  const uint64_t one = 1;
  if (::write(wake_.Get(), &one, sizeof one) < 0) {
    // The counter is already far from empty: a wake-up is pending anyway.
  }
}

// Gives the number of bytes read, which may be short or 0 after a time-out or cancellation. A
// failure or hang-up gives -1 only if nothing was read; otherwise the bytes already taken are
// returned.
long SerialPort::Read(void* buffer, size_t size) {
  if (size == 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  const Timeouts t = timeouts_;
  const bool atOnce = t.readInterval == kInfinite && t.readTotalMultiplier == 0 && t.readTotalConstant == 0;
  // The platform's special case: interval and multiplier both "infinite" with a constant wait
  // up to the constant for the first byte and return at once with whatever has come.
  const bool firstByteWait = t.readInterval == kInfinite && t.readTotalMultiplier == kInfinite;
  const uint64_t totalDeadline =
      atOnce ? 0
      : firstByteWait ? (t.readTotalConstant == 0 ? Clock::kNoDeadline : NowMs() + t.readTotalConstant)
                      : serial_detail::DeadlineFor(t.readTotalMultiplier, t.readTotalConstant, size);
  size_t got = 0;
  bool hungUp = false;
  while (got < size) {
    const ssize_t n = ::read(fd_.Get(), out + got, size - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return got > 0 ? static_cast<long>(got) : -1;
    // Nothing waiting now. After a hang-up the read above took what the line still held.
    if (hungUp) return got > 0 ? static_cast<long>(got) : -1;
    // An infinite interval ends the read at the first gap once something has come, so the total
    // bounds only the wait for the first byte.
    if (atOnce || (got > 0 && t.readInterval == kInfinite)) break;
    uint64_t deadline = totalDeadline;
    // The interval starts anew whenever the line is found empty and cannot outlast the total: with
    // 10 ms left and an interval of 50, the wait is 10 ms. An interval of 0 sets no limit between
    // bytes.
    if (got > 0 && t.readInterval != 0) deadline = std::min(deadline, NowMs() + t.readInterval);
    const WaitResult w = WaitFor(POLLIN, deadline);
    if (w == WaitResult::Readable) continue;
    // Bytes may still be buffered after a hang-up, so the loop reads until nothing is left before
    // it ends.
    if (w == WaitResult::HungUp) {
      hungUp = true;
      continue;
    }
    if (w == WaitResult::Failed && got == 0) return -1;
    break;
  }
  return static_cast<long>(got);
}

long SerialPort::ReadAvailable(void* buffer, size_t size) {
  if (size == 0) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_.Get(), buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN ? 0 : -1;
  }
}

// One deadline covers the whole buffer, however many partial writes it takes. The count returned
// is what the driver accepted, which need not have left on the line yet.
long SerialPort::Write(const void* data, size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  const uint64_t deadline =
      serial_detail::DeadlineFor(timeouts_.writeTotalMultiplier, timeouts_.writeTotalConstant, size);
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::write(fd_.Get(), in + sent, size - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return sent > 0 ? static_cast<long>(sent) : -1;
    const WaitResult w = WaitFor(POLLOUT, deadline);
    if (w == WaitResult::Readable) continue;
    if ((w == WaitResult::Failed || w == WaitResult::HungUp) && sent == 0) return -1;
    break;
  }
  return static_cast<long>(sent);
}

// Compares the driver's running totals with those saved by the previous call, then saves the new
// ones. If overruns went from 4 to 6, the flag is given once, and not again until the total
// changes. A driver without these counters yields 0.
uint32_t SerialPort::ClearErrors() {
  serial_icounter_struct counts {};
  if (::ioctl(fd_.Get(), TIOCGICOUNT, &counts) != 0) {
    return 0;
  }
  uint32_t errors = 0;
  if (counts.overrun + counts.buf_overrun != errorCounts_.overrun) errors |= kOverrunError;
  if (counts.parity != errorCounts_.parity) errors |= kParityError;
  if (counts.frame != errorCounts_.frame) errors |= kFrameError;
  if (counts.brk != errorCounts_.brk) errors |= kBreak;
  errorCounts_ = {counts.overrun + counts.buf_overrun, counts.parity, counts.frame, counts.brk};
  return errors;
}

bool SerialPort::Purge(bool receive, bool transmit) {
  if (!receive && !transmit) return true;
  const int which = receive && transmit ? TCIOFLUSH : (receive ? TCIFLUSH : TCOFLUSH);
  return ::tcflush(fd_.Get(), which) == 0;
}

size_t SerialPort::BytesWaiting() const {
  int count = 0;
  return ::ioctl(fd_.Get(), FIONREAD, &count) == 0 && count > 0 ? static_cast<size_t>(count) : 0;
}

size_t SerialPort::TransmitQueueCount() const {
  int count = 0;
  return ::ioctl(fd_.Get(), TIOCOUTQ, &count) == 0 && count > 0 ? static_cast<size_t>(count) : 0;
}

}  // namespace vm::sys
