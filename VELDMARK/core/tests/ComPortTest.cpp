/*
 * Tests the serial port classes over a pseudo-terminal instead of real hardware. The fixture maps
 * port 3 to the terminal's device, sends and receives on the other end, and installs a scripted UI
 * port that collects message boxes. Since bytes arrive asynchronously, tests that expect a line
 * poll for it with a time limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "VELDMARK/core/ComPort.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "platform/testing/PtyPair.h"

namespace {

// A pseudo-terminal pair standing in for COM3: the test talks on the master side.
class ComPortTest : public ::testing::Test {
 protected:
  void SetUp() override { veld::SetUiPort(&ui_); }
  void TearDown() override { veld::SetUiPort(nullptr); }
  void Send(const std::string& text) { pty_.Send(text); }
  std::string Receive(std::size_t n) { return pty_.Receive(n); }
  // Reads until a line is taken; the pseudo-terminal delivers asynchronously.
  int ReadLineWhenArrived(CComPortString& port, char* out, std::size_t size) {
    // The limit of five seconds turns a line that never comes into a failed assertion instead of a
    // hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      if (port.ReadLine(out, size, true) == 1) {
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }
  vm::testing::PtyPair pty_;
  // Must be declared after pty_, whose device name it takes; it is also destroyed first, so the
  // mapping never outlasts the terminal.
  vm::testing::ScopedComPort com3_{3, pty_.Device()};
  veld::ScriptedUiPort ui_;
};

// The run \r\n\r\n ends one line and yields no empty one. "G0 Z" stays buffered until "5\n"
// completes it to "G0 Z5".
TEST_F(ComPortTest, LineTerminatorRunsCollapseAndPartialLinesWait) {
  CComPortString port(1024, 1024);
  ASSERT_EQ(port.Open(3, 19200, 0, 8, 0, false), S_OK);
  EXPECT_TRUE(port.IsOpen());
  char line[128];
  EXPECT_EQ(port.ReadLine(line, sizeof line, true), 0);
  Send("G1 X1\r\n\r\nG0 Z");
  ASSERT_EQ(ReadLineWhenArrived(port, line, sizeof line), 1);
  EXPECT_STREQ(line, "G1 X1");
  EXPECT_EQ(port.ReadLine(line, sizeof line, true), 0);  // the start of the next line waits
  // A read without a complete line also empties the caller's buffer.
  EXPECT_STREQ(line, "");
  Send("5\n");
  ASSERT_EQ(ReadLineWhenArrived(port, line, sizeof line), 1);
  EXPECT_STREQ(line, "G0 Z5");
  EXPECT_EQ(port.BufferedCount(), 0u);
}

TEST_F(ComPortTest, LongLinesAreCutToTheOutputBuffer) {
  CComPortString port(1024, 1024);
  ASSERT_EQ(port.Open(3, 9600, 0, 8, 0, false), S_OK);
  Send(std::string(200, 'a') + "\r\nnext\r\n");
  char line[100];
  ASSERT_EQ(ReadLineWhenArrived(port, line, sizeof line), 1);
  // Two bytes fewer than the buffer: 98 characters of 200 for a size of 100. The rest of the line
  // is discarded, so the next read starts at "next".
  EXPECT_EQ(std::string(line), std::string(98, 'a'));
  ASSERT_EQ(ReadLineWhenArrived(port, line, sizeof line), 1);
  EXPECT_STREQ(line, "next");
}

// The 3000 characters exceed the 1024 given to the port, so the terminator cannot be in the buffer
// together with the start of the line. The reader must still return the cut line, 62 characters
// for a size of 64, and then skip the remainder up to the terminator.
TEST_F(ComPortTest, AFullBufferWithoutTerminatorDoesNotStallTheReader) {
  CComPortString port(1024, 1024);
  ASSERT_EQ(port.Open(3, 9600, 0, 8, 0, false), S_OK);
  Send(std::string(3000, 'b') + "\nafter\n");
  char line[64];
  ASSERT_EQ(ReadLineWhenArrived(port, line, sizeof line), 1);
  EXPECT_EQ(std::string(line), std::string(62, 'b'));
  ASSERT_EQ(ReadLineWhenArrived(port, line, sizeof line), 1);  // the rest of the long line is dropped
  EXPECT_STREQ(line, "after");
}

TEST_F(ComPortTest, WritesAndConfigurableTerminators) {
  CComPortString port(1024, 1024);
  EXPECT_EQ(port.WriteString("lost"), 1);  // closed: nothing written, still 1
  ASSERT_EQ(port.Open(3, 9600, 2, 7, 2, false), S_OK);
  EXPECT_EQ(port.WriteString(""), 1);
  EXPECT_EQ(port.WriteString("%\r\n"), 1);
  EXPECT_EQ(Receive(3), "%\r\n");
  // Replaces the default set instead of adding to it, so the newline in "b\n" is now ordinary text
  // and comes back as part of the line.
  port.SetTerminators(";");
  Send("a;b\n;");
  char line[16];
  ASSERT_EQ(ReadLineWhenArrived(port, line, sizeof line), 1);
  EXPECT_STREQ(line, "a");
  ASSERT_EQ(ReadLineWhenArrived(port, line, sizeof line), 1);
  EXPECT_STREQ(line, "b\n");
  EXPECT_EQ(port.Close(), 0);
  // Closing a port that is already closed is reported with 1.
  EXPECT_EQ(port.Close(), 1);
}

TEST_F(ComPortTest, OpenFailures) {
  CComPort port(512, 512);
  EXPECT_EQ(port.Open(0, 9600, 0, 8, 0, false), E_INVALIDARG);  // no such port number
  EXPECT_EQ(port.Open(9, 9600, 0, 8, 0, false), E_INVALIDARG);  // never another device
  // Points port 4 at a device that cannot be opened. The variable belongs to the whole process, so
  // it is removed again before the other checks.
  setenv("VELD_COM4", "/nonexistent/tty", 1);
  EXPECT_EQ(port.Open(4, 9600, 0, 8, 0, false), E_INVALIDARG);
  unsetenv("VELD_COM4");
  EXPECT_TRUE(ui_.MessageBoxes().empty());  // open failures show nothing

  // Here the device opens but its settings are refused, which unlike the failures above shows a
  // message box. The port must end up closed, so that the same object can be opened again below.
  EXPECT_EQ(port.Open(3, 9600, 9, 8, 0, false), E_FAIL);  // a parity code that does not exist
  ASSERT_EQ(ui_.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui_.MessageBoxes()[0].text, "Error calling SetCommState()");
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Open(3, 9600, 0, 8, 0, false), S_OK);
  std::size_t count = 0;
  char buffer[8];
  EXPECT_FALSE(port.Read(buffer, sizeof buffer, &count));  // nothing there: returns at once
  EXPECT_EQ(count, 0u);
}

}  // namespace
