/*
 * Runs serial ports against pseudo-terminals: how a port number becomes a device path, how line
 * settings become termios flags, who may own a port, and when reads and waits end. Most tests open
 * the device side of a PtyPair through SerialPort::Open and play the far end with Send, Receive or
 * HangUp. Where a time-out is measured, a ManualClock stands in for real time. Bytes sent by the
 * far end take a moment to arrive, so a test first polls BytesWaiting before it checks a read that
 * must not wait.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/sys/Clock.h"
#include "platform/sys/SerialPort.h"
#include "platform/testing/PtyPair.h"
#include "../src/SerialTermios.h"

namespace {

using namespace vm::sys;

using vm::testing::PtyPair;

TEST(SerialPort, PortNumbersMapToDevices) {
  // Port numbers count from 1 and the ttyS devices from 0, so 7 gives ttyS6. Port 0 has no device
  // and gives an empty path.
  EXPECT_EQ(SerialDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(SerialDevicePath(7), "/dev/ttyS6");
  EXPECT_TRUE(SerialDevicePath(0).empty());
  // The environment belongs to the whole process, so the variable is removed again below;
  // otherwise later lookups of port 3 would still find it.
  setenv("VELD_COM3", "/dev/pts/99", 1);
  EXPECT_EQ(SerialDevicePath(3), "/dev/pts/99");
  // A device named by a setting wins over both; an empty setting leaves the mapping.
  EXPECT_EQ(SerialDevicePath(3, "/dev/ttyUSB1"), "/dev/ttyUSB1");
  EXPECT_EQ(SerialDevicePath(3, ""), "/dev/pts/99");
  unsetenv("VELD_COM3");
  EXPECT_EQ(SerialDevicePath(12, ""), "/dev/ttyS11");
}

TEST(SerialPort, LineSettingsBecomeRawBinaryTermios) {
  struct Case {
    LineSettings settings;
    speed_t speed;
    tcflag_t size;
    bool parity, odd, mark, stop2, inpck, cts;
  };
  // Mark and space parity both use CMSPAR, and PARODD tells them apart: set for mark, clear for
  // space. One and a half stop bits have no flag of their own and come out as CSTOPB.
  const Case cases[] = {
      {{19200, 8, Parity::None, StopBits::One, false}, B19200, CS8, false, false, false, false, false, false},
      {{9600, 7, Parity::Even, StopBits::Two, false}, B9600, CS7, true, false, false, true, true, false},
      {{57600, 8, Parity::Odd, StopBits::One, true}, B57600, CS8, true, true, false, false, true, true},
      {{115200, 5, Parity::Mark, StopBits::OneAndHalf, false}, B115200, CS5, true, true, true, true, true, false},
      {{300, 6, Parity::Space, StopBits::One, false}, B300, CS6, true, false, true, false, true, false},
  };
  for (const auto& c : cases) {
    termios tio {};
    // The flags start out set, so the checks below prove that BuildTermios clears them and does
    // not merely leave zeros alone. PARENB and CRTSCTS are preset too, although the first case
    // expects both to be off.
    tio.c_lflag = ICANON | ECHO | ISIG;
    tio.c_iflag = ICRNL | IXON | ISTRIP;
    tio.c_oflag = OPOST;
    tio.c_cflag = CRTSCTS | PARENB;
    ASSERT_TRUE(serial_detail::BuildTermios(c.settings, tio)) << c.settings.baud;
    EXPECT_EQ(::cfgetospeed(&tio), c.speed);
    EXPECT_EQ(::cfgetispeed(&tio), c.speed);
    EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
    EXPECT_EQ((tio.c_cflag & PARENB) != 0, c.parity);
    EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((tio.c_cflag & CMSPAR) != 0, c.mark);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.stop2);
    EXPECT_EQ((tio.c_iflag & INPCK) != 0, c.inpck);
    EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.cts);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    // With VMIN at 0 the kernel does not hold a read back until some number of bytes has come.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
  }
  termios tio {};
  // No termios speed constant stands for 12345 baud, and character sizes end at CS8, so both
  // settings are refused.
  EXPECT_FALSE(serial_detail::BuildTermios({12345, 8}, tio));
  EXPECT_FALSE(serial_detail::BuildTermios({9600, 9}, tio));
}

TEST(SerialPort, OpensAPseudoTerminalWithItsSettings) {
  PtyPair pty;
  std::string error;
  auto port = SerialPort::Open(pty.Device(), {19200, 8, Parity::None, StopBits::Two}, {}, &error);
  ASSERT_TRUE(port) << error;
  termios tio {};
  // Reading the flags back from the descriptor shows that the settings reached the device and were
  // not only remembered by the port.
  ASSERT_EQ(::tcgetattr(port->Fd(), &tio), 0);
  EXPECT_EQ(::cfgetospeed(&tio), speed_t(B19200));
  EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(port->Settings().baud, 19200u);
}

TEST(SerialPort, RefusesBadSettingsMissingDevicesAndASecondOwner) {
  PtyPair pty;
  std::string error;
  EXPECT_FALSE(SerialPort::Open(pty.Device(), {12345, 8}, {}, &error));
  EXPECT_FALSE(SerialPort::Open(pty.Device(), {9600, 9}, {}, &error));
  EXPECT_FALSE(SerialPort::Open("/dev/no-such-port", {}, {}, &error));
  // This path is a plain file and not a terminal, so the refusal must give that as its reason.
  EXPECT_FALSE(SerialPort::Open("/etc/hostname", {}, {}, &error));
  EXPECT_NE(error.find("not a serial device"), std::string::npos);
  auto first = SerialPort::Open(pty.Device(), {});
  ASSERT_TRUE(first);
  // Cleared so that the text found below can only come from the refused second open.
  error.clear();
  EXPECT_FALSE(SerialPort::Open(pty.Device(), {}, {}, &error));
  EXPECT_FALSE(error.empty());
  // The refused open must leave the first owner's port working.
  EXPECT_TRUE(first->Configure({9600, 8, Parity::None, StopBits::One, false}));
  // The owner that let the port go, or the next one, opens it again.
  first.reset();
  EXPECT_TRUE(SerialPort::Open(pty.Device(), {}, {}, &error)) << error;
}

TEST(SerialPort, ReadsReturnAtOnceWithWhatHasCome) {
  PtyPair pty;
  auto port = SerialPort::Open(pty.Device(), {19200});
  ASSERT_TRUE(port);
  char buffer[64];
  EXPECT_EQ(port->Read(buffer, sizeof buffer), 0);
  pty.Send("G01 X1\r\n");
  while (port->BytesWaiting() < 8) std::this_thread::yield();
  ASSERT_EQ(port->Read(buffer, sizeof buffer), 8);
  EXPECT_EQ(std::string(buffer, 8), "G01 X1\r\n");  // raw: no line-end translation
  // The length is passed because the data ends in a zero byte: 3 letters and digits, 2 line-end
  // bytes, 1 control byte and the zero make 7.
  ASSERT_EQ(port->Write("M30\r\n\x11\x00", 7), 7);
  EXPECT_EQ(pty.Receive(7), std::string("M30\r\n\x11\x00", 7));
}

TEST(SerialPort, TotalAndIntervalTimeOutsRunOnTheClock) {
  PtyPair pty;
  ManualClock clock(0, true);  // each 1 ms step of a wait moves the clock
  ScopedClock use(clock);
  // Read total constant 306 ms, nothing arrives: returns empty when the time is up.
  auto port = SerialPort::Open(pty.Device(), {9600}, {0, 0, 306, 0, 256});
  ASSERT_TRUE(port);
  char buffer[16];
  EXPECT_EQ(port->Read(buffer, sizeof buffer), 0);
  // The read may not end early; the upper bound leaves a few steps of 1 ms for overshoot.
  EXPECT_GE(clock.NowMs(), 306u);
  EXPECT_LT(clock.NowMs(), 320u);

  // Interval 20 ms: three bytes are there, the rest never comes.
  pty.Send("abc");
  while (port->BytesWaiting() < 3) std::this_thread::yield();
  // The interval comes first, then the read multiplier and constant. With those two at 0 there is
  // no total limit, so only the 20 ms of silence after "abc" end the read.
  port->SetTimeouts({20, 0, 0, 0, 0});
  const uint64_t start = clock.NowMs();
  EXPECT_EQ(port->Read(buffer, sizeof buffer), 3);
  EXPECT_GE(clock.NowMs() - start, 20u);
  EXPECT_LT(clock.NowMs() - start, 30u);

  // Interval and multiplier "infinite" with a constant: waits for the first byte only.
  port->SetTimeouts({kInfinite, kInfinite, 50, 0, 0});
  const uint64_t before = clock.NowMs();
  EXPECT_EQ(port->Read(buffer, sizeof buffer), 0);
  EXPECT_GE(clock.NowMs() - before, 50u);
  pty.Send("xy");
  while (port->BytesWaiting() < 2) std::this_thread::yield();
  const uint64_t at = clock.NowMs();
  // Two bytes satisfy a request for 16, because this mode does not wait for more once something is
  // there.
  EXPECT_EQ(port->Read(buffer, sizeof buffer), 2);
  EXPECT_EQ(clock.NowMs(), at);  // returned at once
}

TEST(SerialPort, WaitReadableWakesOnDataOrCancellationAndTimesOut) {
  PtyPair pty;
  auto port = SerialPort::Open(pty.Device(), {});
  ASSERT_TRUE(port);
  {
    ManualClock clock(0, true);
    ScopedClock use(clock);
    EXPECT_EQ(port->WaitReadable(100), WaitResult::TimedOut);
    EXPECT_GE(clock.NowMs(), 100u);
  }
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = static_cast<int>(port->WaitReadable()); });
  // The cancellation may come before the thread has begun to wait, so it has to be kept for that
  // wait or the join would hang. It is used up by it: the next wait reports data again.
  port->CancelWait();
  waiter.join();
  EXPECT_EQ(static_cast<WaitResult>(result.load()), WaitResult::Cancelled);
  pty.Send("!");
  EXPECT_EQ(port->WaitReadable(), WaitResult::Readable);
  EXPECT_TRUE(port->Purge(true, true));
  char c;
  EXPECT_EQ(port->Read(&c, 1), 0);  // purged
  EXPECT_EQ(port->TransmitQueueCount(), 0u);
  EXPECT_EQ(port->ClearErrors(), 0u);  // a pseudo-terminal counts no line errors
}

// A far end that hangs up ends every read at once with the error, whatever the time-outs ask
// (the clock never moves here, so a read that waited for its time-out would never end), and a
// wait for input reports the hang-up instead of input that never comes.
TEST(SerialPort, AHungUpLineEndsReadsAtOnce) {
  struct Case {
    const char* what;
    Timeouts timeouts;
  };
  const Case cases[] = {
      {"no limit at all", {0, 0, 0, 0, 0}},
      {"a total time-out", {0, 0, 306, 0, 256}},
      {"an interval and a total", {20, 0, 306, 0, 0}},
      {"the first byte waited for", {kInfinite, kInfinite, 50, 0, 0}},
  };
  for (const auto& c : cases) {
    PtyPair pty;
    ManualClock clock(0);
    ScopedClock use(clock);
    auto port = SerialPort::Open(pty.Device(), {9600}, c.timeouts);
    ASSERT_TRUE(port) << c.what;
    pty.HangUp();
    char buffer[16];
    // The -1 sets a hang-up apart from the 0 of a read whose time ran out.
    EXPECT_EQ(port->Read(buffer, sizeof buffer), -1) << c.what;
    EXPECT_EQ(port->WaitReadable(), WaitResult::HungUp) << c.what;
    EXPECT_EQ(port->Write("x", 1), -1) << c.what;
    EXPECT_EQ(clock.NowMs(), 0u) << c.what;
  }
}

}  // namespace
