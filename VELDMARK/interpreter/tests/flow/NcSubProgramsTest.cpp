/*
 * Tests subprogram calls, jumps, repeats, sources opened from a command and the names used for
 * chaining. Most tests give the fixture a program through Scan, which builds the table of numbers
 * that calls and jumps look up, and then apply blocks by hand without running the interpreter.
 * Results are read from the next line, the call depth and repetition in the context, and the
 * status code. Line numbers start at 0. The status code keeps an earlier failure, so it is cleared
 * where the next check depends on it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "FlowFixture.h"
#include "VELDMARK/interpreter/CTextServerSubProg.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::flowtest {
namespace {

class SubProgramsTest : public ::testing::Test {
 protected:
  // Clears the status and the call state before scanning, so that several programs can be tried in
  // one test. Answers 0 when the table was built and 1 when the scan failed, with the reason in
  // the status code.
  int Scan(std::vector<std::string> lines, int maxSubs = 20) {
    f.text.lines = std::move(lines);
    f.core.maxSubs = maxSubs;
    ctl_set_status_code(&f.core, 0);
    nc_sub_reset(&f.obj);
    return nc_sub_scan_program(&f.core);
  }
  NcBlock Call(int line, int number, int repeat) {
    NcBlock b{};
    b.type = kNcSubCall;
    b.subCall = NcSubCallData{line, number, repeat};
    return b;
  }
  Interp f;
};

TEST_F(SubProgramsTest, PreScanFillsTheTableAndReportsItsFailures) {
  ASSERT_EQ(Scan({"G0 X1", "M98 P100", "M30", "  o100", "G1 X2", "M99"}), 0);
  // The indented lower-case "o100" is found under 'O'. The letter is part of the key, so the same
  // number under 'N' is absent.
  EXPECT_EQ(nc_sub_find(&f.core, 100, 'O'), 3);
  EXPECT_EQ(nc_sub_find(&f.core, 100, 'N'), -1);

  struct Case {
    std::vector<std::string> lines;
    int maxSubs;
    int status;
    int line;
  };
  // status is the expected failure code and line the one the scan stops at. For a duplicate that
  // is the second O100, at 2; for a missing M99 target it is the M99 line. With M99 P7 the N7 does
  // exist, but it comes after O5, and the scan still fails.
  const Case cases[] = {
      {{"O1", "O2", "O3", "O4", "O5", "O6"}, 5, 18, 5},
      {{"O1", "O2", "O3", "O4", "O5", "O6"}, 3, 18, 5},  // 3 is taken as 5
      {{"O100", "M99", "O100", "M99"}, 20, 17, 2},
      {{"O-4"}, 20, 14, 0},
      {{"M99 P-1"}, 20, 14, 0},  // a negative target fails with a reason
      {{"G1 X1", "M99 P7", "O5", "N7 G0"}, 20, 15, 1},
      {{"M99 P12", "N11"}, 20, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[c.line]);
    EXPECT_EQ(Scan(c.lines, c.maxSubs), 1);
    EXPECT_EQ(f.Status(), c.status);
    EXPECT_EQ(f.core.stopLine, c.line);
  }
  // A comment hides the target, and five numbers fit five entries.
  EXPECT_EQ(Scan({"N5 G0", "M99 (P-1)", "M99 P5", "O1", "O2", "O3", "O4"}, 5), 0);
  EXPECT_EQ(nc_sub_find(&f.core, 5, 'N'), 0);
}

TEST_F(SubProgramsTest, CallWithRepeatCountRunsThreeTimesAndReturnsAfterTheCall) {
  ASSERT_EQ(Scan({"M98 P7 L3", "M30", "O7", "G1 X1", "M99"}), 0);
  NcBlock call = Call(0, 7, 3);
  nc_sub_call(&f.obj, &call);
  std::vector<int> counters;
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(nc_sub_peek_next(&f.obj), 2);
    EXPECT_EQ(f.ctx->sub.jump, 1);
    counters.push_back(f.ctx->sub.repetition);
    nc_sub_return(&f.obj);
  }
  EXPECT_EQ(counters, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(nc_sub_peek_next(&f.obj), 1);
  EXPECT_EQ(f.ctx->sub.depth, 0);
  EXPECT_EQ(f.ctx->sub.jump, 0);
  EXPECT_EQ(f.ctx->sub.repetition, 1);
}

TEST_F(SubProgramsTest, CallFailures) {
  ASSERT_EQ(Scan({"O1", "M98 P1", "M99"}), 0);
  NcBlock missing = Call(1, 2, 1);
  nc_sub_call(&f.obj, &missing);
  EXPECT_EQ(f.Status(), 20);
  EXPECT_EQ(f.ctx->sub.depth, 0);
  NcBlock call = Call(1, 1, 1);
  // These calls fill the stack to its 20 levels. The status still holds 20 from the missing
  // subprogram, so it is cleared before the call that must fail with 19 and leave the depth alone.
  for (int i = 0; i < 20; ++i) nc_sub_call(&f.obj, &call);
  EXPECT_EQ(f.ctx->sub.depth, 20);
  ctl_set_status_code(&f.core, 0);
  nc_sub_call(&f.obj, &call);
  EXPECT_EQ(f.Status(), 19);
  EXPECT_EQ(f.ctx->sub.depth, 20);
}

TEST_F(SubProgramsTest, JumpEmptiesTheCallStackAndSearchesSequenceNumbers) {
  ASSERT_EQ(Scan({"G0", "N20 G1", "M98 P3", "M30", "O3", "M97 P20", "M99"}), 0);
  NcBlock call = Call(2, 3, 1);
  nc_sub_call(&f.obj, &call);
  EXPECT_EQ(nc_sub_goto(&f.obj, 20, false), 1);  // not in the table yet
  EXPECT_EQ(f.ctx->sub.depth, 0);                 // the stack is emptied all the same
  nc_sub_call(&f.obj, &call);
  // With true, a number missing from the table is searched for in the program text. The line found
  // is then entered in the table, as the last check shows; the scan had left N20 out although M97
  // names it.
  EXPECT_EQ(nc_sub_goto(&f.obj, 20, true), 0);
  EXPECT_EQ(nc_sub_peek_next(&f.obj), 1);
  EXPECT_EQ(f.ctx->sub.depth, 0);
  EXPECT_EQ(f.ctx->sub.jump, 0);
  EXPECT_EQ(nc_sub_find(&f.core, 20, 'N'), 1);
}

TEST_F(SubProgramsTest, ProgramRepeat) {
  ASSERT_EQ(Scan({"G1 X1", "M47 L3"}), 0);
  NcBlock r{};
  r.type = kNcRepeat;
  r.repeat = NcRepeatData{1, 3};
  // Puts the program where it stands once the M47 line has been read.
  nc_sub_set_next(&f.obj, 2);
  nc_sub_repeat(&f.obj, &r);
  EXPECT_EQ(nc_sub_peek_next(&f.obj), 0);
  EXPECT_EQ(f.ctx->sub.repetition, 2);
  EXPECT_EQ(f.ctx->sub.depth, 1);
  NcBlock again = r;
  nc_sub_repeat(&f.obj, &again);  // inside the repeat frame: one pass left
  EXPECT_EQ(nc_sub_peek_next(&f.obj), 0);
  EXPECT_EQ(f.ctx->sub.repetition, 3);
  // The third pass was the last, so the repeat frame is dropped. The next line was still 0 before
  // this call, so it is the repeat itself that moves on to 2, past the end.
  nc_sub_repeat(&f.obj, &again);
  EXPECT_EQ(nc_sub_peek_next(&f.obj), 2);  // the input ends
  EXPECT_EQ(f.ctx->sub.depth, 0);
}

TEST_F(SubProgramsTest, FileSourceIsCalledAndClosed) {
  const auto folder = vm::testing::MakeTempFolder();
  // The empty line and the one with just blanks must not reach the interpreter. The command names
  // 'part', and the default extension completes it to part.nc.
  std::ofstream(folder / "part.nc") << "G1 X1\n\n  \t\nG0 Y2";
  f.text.lines = {"G0", "M98 (Type=FILE File='part')", "M30"};
  NcSourceFolders folders;
  folders.documentFolder = folder.string();
  folders.defaultExtension = "nc";
  std::string message;
  CTextServer* source = nc_sub_open_source("Type=FILE File='part'", folders, &message);
  ASSERT_NE(source, nullptr) << message;
  nc_sub_next_line(&f.obj);
  nc_sub_next_line(&f.obj);  // the calling line
  ASSERT_TRUE(nc_sub_push_source(&f.obj, source));
  // The program stands at its calling line while the source's lines are read, before the first.
  EXPECT_EQ(nc_sub_program_line(&f.obj), 1);
  char line[128];
  // Past its last line the source goes on answering M99.1, however often it is read.
  const char* expected[] = {"G1 X1", "G0 Y2", "M99.1", "M99.1"};
  for (const char* e : expected) {
    ASSERT_EQ(nc_interp_read_line(&f.obj, nc_sub_next_line(&f.obj), line, 128),
              static_cast<int>(strlen(e)));
    EXPECT_STREQ(line, e);
    EXPECT_EQ(nc_sub_program_line(&f.obj), 1);
  }
  ASSERT_TRUE(nc_sub_close_source(&f.obj));
  EXPECT_EQ(nc_sub_peek_next(&f.obj), 2);
  nc_sub_next_line(&f.obj);
  EXPECT_EQ(nc_sub_program_line(&f.obj), 2);
  EXPECT_EQ(nc_interp_text(&f.obj), &f.text);
  // No source is left to close, so the second attempt fails and sets status 57.
  EXPECT_FALSE(nc_sub_close_source(&f.obj));
  EXPECT_EQ(f.Status(), 57);
}

TEST_F(SubProgramsTest, SourceCommandsThatFail) {
  const auto folder = vm::testing::MakeTempFolder();
  std::ofstream(folder / "secret.nc") << "G1\n";
  NcSourceFolders folders;
  folders.documentFolder = (folder / "docs").string();
  folders.defaultExtension = "nc";
  std::string message;
  EXPECT_EQ(nc_sub_open_source("type=tcp", folders, &message), nullptr);
  EXPECT_EQ(message, "This Server Source Type is not currently supported");
  EXPECT_EQ(nc_sub_open_source("Type=FILE", folders, &message), nullptr);
  EXPECT_EQ(message, "Invalid Command Format: Must specify filename using File='<filename>'");
  EXPECT_EQ(nc_sub_open_source("Type=FILE File=missing", folders, &message), nullptr);
  // 0x80070002 is the Windows result code for a file that was not found.
  EXPECT_EQ(message, "Error (0x80070002) opening file 'missing'/'' to process");
  // A command that arrived from a serial sender names files in the document's folder only.
  const std::string outside = "Type=FILE File=\"" + (folder / "secret.nc").string() + "\"";
  folders.fromSerial = true;
  EXPECT_EQ(nc_sub_open_source(outside.c_str(), folders, &message), nullptr);
  EXPECT_NE(message.find("opening file"), std::string::npos);
  folders.fromSerial = false;
  CTextServer* direct = nc_sub_open_source(outside.c_str(), folders, &message);
  EXPECT_NE(direct, nullptr);
  // This server was not pushed onto the core, so the test has to delete it.
  delete direct;
  // COM9 does not exist here.
  EXPECT_EQ(nc_sub_open_source("Type=COM Port=9", folders, &message), nullptr);
  // Searching backwards from position 0 tests for a prefix. The code after it is left open.
  EXPECT_EQ(message.rfind("Error (", 0), 0u);
  EXPECT_NE(message.find("opening COM Port 9"), std::string::npos);
}

TEST_F(SubProgramsTest, ReadingFromASerialSourceIsKnown) {
  EXPECT_FALSE(nc_sub_reading_serial(&f.core));
  EXPECT_FALSE(nc_sub_reading_serial(nullptr));
  ASSERT_TRUE(ctl_push_text_server(&f.core, new CTextServerSubProgFile));
  EXPECT_FALSE(nc_sub_reading_serial(&f.core));
  // The server on top decides the answer: serial above file gives true, and popping it gives false
  // again. The popped server belongs to the caller, while the file server is left for the fixture
  // to unwind.
  ASSERT_TRUE(ctl_push_text_server(&f.core, new CTextServerSubProgSerial));
  EXPECT_TRUE(nc_sub_reading_serial(&f.core));  // its lines come from the sender
  delete ctl_pop_text_server(&f.core);
  EXPECT_FALSE(nc_sub_reading_serial(&f.core));
}

TEST_F(SubProgramsTest, ChainNameLines) {
  // 0 means the name is not a port, a positive answer is the port number, and -1 is a port that is
  // refused, with status 37. Case does not matter.
  EXPECT_EQ(nc_chain_com_port(&f.core, "part2.nc"), 0);
  EXPECT_EQ(nc_chain_com_port(&f.core, "com2"), 2);
  EXPECT_EQ(f.Status(), 0);
  EXPECT_EQ(nc_chain_com_port(&f.core, "COM5"), -1);
  EXPECT_EQ(f.Status(), 37);

  // An empty result means that no usable name is left: two dots in a row, even inside "a..b", a
  // device name even with an extension, or a drive alone.
  const std::pair<const char*, const char*> names[] = {
      {"part.nc", "part.nc"},     {"C:\\jobs\\part.nc", "part.nc"}, {"/etc/passwd", "passwd"},
      {"..", ""},                 {"a..b", ""},                     {"COM1", ""},
      {"nul.txt", ""},            {"D:", ""},                       {"", ""},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(nc_chain_bare_name(in), out) << in;
}

TEST_F(SubProgramsTest, ChainNameFromASerialLine) {
  struct Case {
    std::string bytes;
    int result;
    const char* name;
    int status;
  };
  // Bytes before the opening quote are ignored and the closing quote completes the name. The
  // longest name taken has 257 characters; one more fails with status 39. Without a closing quote
  // the answer stays 0, meaning that more bytes are wanted.
  const Case cases[] = {
      {"noise\"part7.nc\"", 1, "part7.nc", 0},
      {"\"C:\\jobs\\part7.nc\"", 1, "part7.nc", 0},
      {"\"../../etc/passwd\"", 1, "passwd", 0},  // only the bare name is kept
      {"\"..\"", -1, "", 12},
      {"\"COM1\"", -1, "", 12},
      {"\"" + std::string(257, 'a') + "\"", 1, nullptr, 0},
      {"\"" + std::string(258, 'a') + "\"", -1, "", 39},
      {"\"part", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 20));
    ctl_set_status_code(&f.core, 0);
    // The name is collected in the block byte by byte, so each case needs a fresh one.
    NcBlock b{};
    b.type = kNcChain;
    int result = 0;
    for (char byte : c.bytes) {
      result = nc_chain_take_byte(&f.core, &b.chain, byte);
      if (result != 0) break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(f.Status(), c.status);
    // A null name marks the 257-character case, which is compared with a string built here.
    if (c.name == nullptr) {
      EXPECT_EQ(std::string(b.chain.name), std::string(257, 'a'));
    } else if (c.result == 1) {
      EXPECT_STREQ(b.chain.name, c.name);
    }
  }
}

}  // namespace
}  // namespace veld::flowtest
