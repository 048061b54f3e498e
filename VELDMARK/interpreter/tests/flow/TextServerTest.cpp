/*
 * Checks where a program's text can come from: an editable line store worked through its
 * selection, a file read line by line, and a serial port fed from a pseudo-terminal. Get turns a
 * missing line into "<na>", so text and absence are compared the same way. Serial text arrives
 * later than it is sent, so those tests poll with a deadline. The last one polls the port for a
 * chained program's name instead of lines.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "FlowFixture.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/ComPort.h"
#include "VELDMARK/interpreter/CTextServerSubProg.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/PtyPair.h"

namespace veld::flowtest {
namespace {

// GetLine returns the text length, or a negative number when there is no line. The string is built
// from that length, so it needs no terminator in the buffer.
std::string Get(CTextServer& s, int line) {
  char buffer[300];
  const int n = s.GetLine(line, buffer, 299);
  if (n < 0) return "<na>";
  return std::string(buffer, static_cast<size_t>(n));
}

TEST(TextServerBaseTest, LineOperationsGoThroughSelection) {
  LinesServer s;
  EXPECT_EQ(s.InsertLine(-1, "G0\n"), 1);  // empty: inserts at position 0
  EXPECT_EQ(s.selStart, 0);
  EXPECT_EQ(s.selEnd, 0);
  s.lines = {"AB", "CDE"};
  EXPECT_EQ(s.SelectLine(7), -1);
  EXPECT_EQ(s.SelectLine(1), 3);
  s.InsertLine(-1, "F\n");  // after the last line: the end of the last line
  EXPECT_EQ(s.selStart, 3);
  s.ReplaceLine(0, "X");
  s.ClearSelection();
  EXPECT_EQ(s.replaced, (std::vector<std::string>{"G0\n", "F\n", "X", ""}));
}

TEST(TextServerFileTest, SkipsBlankLinesAndEndsWithM99Point1) {
  const auto folder = vm::testing::MakeTempFolder();
  std::ofstream(folder / "s.nc") << "  G1 X1  \r\n\n \t \nG0 Y2";
  CTextServerSubProgFile s;
  EXPECT_EQ(s.GetLineCount(), 0);
  EXPECT_EQ(s.OpenFile((folder / "s.nc").c_str()), 0);
  // The count runs one ahead of the lines read, so a loop bounded by it goes on to ask for the
  // next line.
  EXPECT_EQ(s.GetLineCount(), 1);
  EXPECT_EQ(Get(s, 0), "G1 X1");
  EXPECT_EQ(s.GetLineCount(), 2);  // lines are read lazily
  EXPECT_EQ(Get(s, 1), "G0 Y2");
  EXPECT_EQ(s.GetLineCount(), 3);  // the last line had no line end: its "M99.1" still counts
  EXPECT_EQ(Get(s, 2), "M99.1");
  EXPECT_EQ(s.GetLineCount(), 3);
  EXPECT_EQ(Get(s, 9), "M99.1");
  EXPECT_EQ(Get(s, 0), "G1 X1");
  CTextServerSubProgFile missing;
  EXPECT_EQ(missing.OpenFile((folder / "none.nc").c_str()), static_cast<long>(0x80070002));
  // A failed open still gives the return line, so a missing file shows in OpenFile's result, not
  // in the text.
  EXPECT_EQ(Get(missing, 0), "M99.1");
}

// Read as the interpreter reads a source, asking for lines below the count only: every shape of a
// file's end gives its lines and then the "M99.1" that returns from it.
TEST(TextServerFileTest, EveryFileEndGivesItsLinesThenM99Point1) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"line feeds", "G0 X0.5\nG0 Y0.5\n", {"G0 X0.5", "G0 Y0.5"}},
      {"no last line end", "G0 X0.5\nG0 Y0.5", {"G0 X0.5", "G0 Y0.5"}},
      {"lone carriage returns", "G0 X0.5\rG0 Y0.5\r", {"G0 X0.5", "G0 Y0.5"}},
      {"carriage returns, no last line end", "G0 X0.5\rG0 Y0.5", {"G0 X0.5", "G0 Y0.5"}},
      {"CR LF, no last line end", "G0 X0.5\r\nG0 Y0.5", {"G0 X0.5", "G0 Y0.5"}},
      {"one line without an end", "G0 X0.5", {"G0 X0.5"}},
      {"blanks after the last line end", "G0 X0.5\n \t", {"G0 X0.5"}},
      {"empty", "", {}},
  };
  const auto folder = vm::testing::MakeTempFolder();
  for (const Case& c : cases) {
    // Binary mode keeps each case's line ends as written. The temporary stream closes with this
    // statement, so the bytes are in the file before OpenFile.
    std::ofstream(folder / "s.nc", std::ios::binary | std::ios::trunc) << c.bytes;
    CTextServerSubProgFile s;
    ASSERT_EQ(s.OpenFile((folder / "s.nc").c_str()), 0) << c.name;
    std::vector<std::string> read;
    for (int line = 0; line < s.GetLineCount() && line < 10; ++line) read.push_back(Get(s, line));
    std::vector<std::string> expected = c.lines;
    expected.push_back("M99.1");
    EXPECT_EQ(read, expected) << c.name;
  }
}

// A pseudo-terminal standing in for COM3; the test is the sender on the master side.
class TextServerSerialTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUiPort(&ui_); }
  void TearDown() override { SetUiPort(nullptr); }
  void Send(const std::string& text) { pty_.Send(text); }
  std::string Receive(size_t n) { return pty_.Receive(n); }
  // Polls until the line is there (the pseudo-terminal delivers asynchronously).
  std::string Await(CTextServerSubProgSerial& s, int line) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string text = Get(s, line);
    // After 5 seconds "<na>" is returned, so a lost line fails the comparison instead of hanging
    // the test.
    while (text == "<na>" && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      text = Get(s, line);
    }
    return text;
  }
  static void NoWait(int) {}
  // Must stay declared before com3_, whose initialiser uses its device.
  vm::testing::PtyPair pty_;
  vm::testing::ScopedComPort com3_{3, pty_.Device()};
  ScriptedUiPort ui_;
};

TEST_F(TextServerSerialTest, LinesArriveWhenTheirLineEndHas) {
  CTextServerSubProgSerial s;
  s.SetWait(&NoWait);
  s.SetNotifyStart(true);
  ASSERT_TRUE(s.OpenPort(3, 19200, 0, 8, 0));
  EXPECT_EQ(Receive(10), "\rSTARTING\r");
  EXPECT_EQ(Get(s, 0), "<na>");
  Send("G1 X");
  EXPECT_EQ(Get(s, 0), "<na>");
  // Completes the pending "G1 X" as "G1 X1"; the empty line after it gets no index.
  Send("1\r\n\r\nG0 Y2\n");
  EXPECT_EQ(Await(s, 0), "G1 X1");
  EXPECT_EQ(Await(s, 1), "G0 Y2");
  EXPECT_EQ(s.GetLineCount(), 3);
  EXPECT_EQ(Get(s, 2), "<na>");
  Send(std::string(300, 'X') + "\n");
  EXPECT_EQ(Await(s, 2), std::string(254, 'X'));
}

TEST_F(TextServerSerialTest, ReportsAFailedRunToTheSender) {
  // Declared outside the blocks because the servers hold its address.
  int status = 2;
  {
    // The block destroys the server before the sender reads, so a report made as late as its
    // destructor is included.
    CTextServerSubProgSerial s;
    s.SetNotifyError(true);
    s.SetStatusSource([](void* user) { return *static_cast<int*>(user); }, &status);
    ASSERT_TRUE(s.OpenPort(3, 19200, 0, 8, 0));
  }
  EXPECT_EQ(Receive(11), "\rPROGERR=2\r");
  status = 1;
  {
    CTextServerSubProgSerial s;
    s.SetNotifyError(true);
    s.SetStatusSource([](void* user) { return *static_cast<int*>(user); }, &status);
    ASSERT_TRUE(s.OpenPort(3, 19200, 0, 8, 0));
  }
  EXPECT_EQ(pty_.Receive(1, 0), "");  // nothing was sent after a normal end
}

TEST_F(TextServerSerialTest, ChainNameArrivesByteByByte) {
  Interp f;
  NcBlock b{};
  b.type = kNcChain;
  setenv("VELD_COM4", "/nonexistent/veld-com4", 1);
  EXPECT_EQ(nc_chain_open_port(&f.core, 4), nullptr);
  unsetenv("VELD_COM4");
  EXPECT_EQ(f.Status(), 38);
  std::unique_ptr<CComPort> port = nc_chain_open_port(&f.core, 3);
  ASSERT_NE(port, nullptr);
  Send("x\"C:\\jobs\\next.nc\"");
  int result = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Zero means the name is still incomplete; a timeout leaves 0, which the check below catches.
  while (result == 0 && std::chrono::steady_clock::now() < until) {
    result = nc_chain_poll_port(&f.core, &b.chain, port.get());
  }
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(b.chain.name, "next.nc");
}

}  // namespace
}  // namespace veld::flowtest
