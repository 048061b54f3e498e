// The text server that reads a program file where it lies: the same lines as the in-memory
// server over the same text, whatever size its windows are.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "VELDMARK/core/CTextBufferServer.h"
#include "VELDMARK/core/CTextFileServer.h"
#include "VELDMARK/core/LineStarts.h"
#include "VELDMARK/core/TextSource.h"
#include "platform/sys/Files.h"

namespace veld {
namespace {

// A program file in a folder of its own, removed with it.
class ProgramFile {
 public:
  explicit ProgramFile(const std::string& text) {
    folder_ = vm::sys::CreateTempFolder("textfile").value();
    path_ = folder_ / "program.nc";
    Write(text);
  }
  ~ProgramFile() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  void Write(const std::string& text) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

std::string Line(CTextServer& s, int n, int maximum) {
  char buf[300];
  const int len = s.GetLine(n, buf, maximum);
  return std::string(buf, static_cast<size_t>(len > 0 ? len : 0));
}

TEST(TextFileServerTest, ServesTheLinesTheBufferServerServesForAnyWindow) {
  const std::string longLine(200, 'X');
  // Every kind of line end, also where a window or a chunk of the index ends between a carriage
  // return and its line feed (windows of 2 and 3 bytes end everywhere).
  const std::string texts[] = {
      "",
      "G0 X1\r\nM30",
      "G0 X1\r\nM30\r\n",
      "G0\nG1 X2\n",
      "A\r\n\r\nB",
      "G20\rG0 X1\rM30\r",
      "A\rB\r\nC\nD",
      "A\r\rB",
      "\r",
      "\r\n",
      "\n\r",
      "G1 X1\r\n" + longLine + "\r\nM30\r\n",
      longLine + "\r",
  };
  for (const std::string& text : texts) {
    for (const size_t window : {size_t{2}, size_t{3}, size_t{7}, CTextFileServer::kWindowBytes}) {
      SCOPED_TRACE(testing::Message() << '"' << text.substr(0, 20) << "\" window " << window);
      const ProgramFile file(text);
      std::string error;
      std::unique_ptr<CTextFileServer> served = CTextFileServer::Open(file.Path(), &error, window);
      ASSERT_NE(served, nullptr) << error;
      CTextBufferServer held(text);
      ASSERT_EQ(served->GetLineCount(), held.GetLineCount());
      for (int line = -1; line <= held.GetLineCount(); ++line) {
        EXPECT_EQ(served->LineIndex(line), held.LineIndex(line)) << line;
        // Taken whole, cut to the text source's line, and cut to a character or two.
        for (const int maximum : {kTextSourceLineMax, 250, 1, 2}) {
          EXPECT_EQ(Line(*served, line, maximum), Line(held, line, maximum)) << line << " " << maximum;
        }
      }
      for (int position = -1; position <= static_cast<int>(text.size()) + 1; ++position) {
        EXPECT_EQ(served->LineLength(position), held.LineLength(position)) << position;
      }
    }
  }
}

// A line feed that ends the file can close its last line: the lines are those of the text without
// its last line end.
TEST(TextFileServerTest, ALastLineFeedClosesTheLastLine) {
  struct Case {
    const char* text;
    bool endsInLineFeed;
    const char* without;  // the text without its last line end
  };
  const Case cases[] = {
      {"G0 X1\r\nM30\r\n", true, "G0 X1\r\nM30"},
      {"G0 X1\nM30\n", true, "G0 X1\nM30"},
      {"G0 X1\r\nM30", false, "G0 X1\r\nM30"},
      {"A\r\r\n", true, "A\r"},
      {"A\n\r", false, "A\n\r"},
      {"\n", true, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ProgramFile file(c.text);
    std::unique_ptr<CTextFileServer> served = CTextFileServer::Open(file.Path(), nullptr, 2);
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(served->CloseAtLastLineFeed(), c.endsInLineFeed);
    CTextBufferServer held(c.without);
    ASSERT_EQ(served->GetLineCount(), held.GetLineCount());
    for (int line = 0; line < held.GetLineCount(); ++line) {
      EXPECT_EQ(Line(*served, line, kTextSourceLineMax), Line(held, line, kTextSourceLineMax));
    }
  }
}

// A change to the text is made on a copy in memory; the file stays as it was.
TEST(TextFileServerTest, EditsAreMadeInMemory) {
  const ProgramFile file("G0 X1\r\nM30\r\n");
  std::unique_ptr<CTextFileServer> served = CTextFileServer::Open(file.Path(), nullptr, 4);
  ASSERT_NE(served, nullptr);
  EXPECT_EQ(served->InsertLine(0, "(first)\r\n"), 1);
  EXPECT_EQ(served->ReplaceLine(2, "M2"), 1);
  EXPECT_EQ(served->GetLineCount(), 4);
  EXPECT_EQ(Line(*served, 0, 127), "(first)");
  EXPECT_EQ(Line(*served, 1, 127), "G0 X1");
  EXPECT_EQ(Line(*served, 2, 127), "M2");
  EXPECT_EQ(vm::sys::ReadFileContent(file.Path()).value(), "G0 X1\r\nM30\r\n");
}

// A file cut short on disk while it is served gives what it still holds: nothing is read outside
// it, and a line it no longer holds cannot be read.
TEST(TextFileServerTest, AFileCutShortWhileServedGivesWhatItStillHolds) {
  const ProgramFile file("G0 X1\r\nG1 X2 Y3\r\nM30\r\n");
  std::unique_ptr<CTextFileServer> served = CTextFileServer::Open(file.Path(), nullptr, 8);
  ASSERT_NE(served, nullptr);
  file.Write("G0 X1\r\nG1");
  EXPECT_EQ(served->GetLineCount(), 4);
  EXPECT_EQ(Line(*served, 0, 127), "G0 X1");
  EXPECT_EQ(Line(*served, 1, 127), "G1");
  char buf[128];
  EXPECT_EQ(served->GetLine(2, buf, 127), -1);
}

TEST(TextFileServerTest, AFileThatCannotBeReadIsRefusedWithTheReason) {
  const ProgramFile file("M30");
  std::string error;
  EXPECT_EQ(CTextFileServer::Open(file.Path().parent_path() / "missing.nc", &error), nullptr);
  EXPECT_EQ(error, std::strerror(ENOENT));
  EXPECT_EQ(CTextFileServer::Open(file.Path().parent_path(), &error), nullptr);
  EXPECT_EQ(error, std::strerror(EISDIR));
}

// The index made from chunks of any size is the index of the whole text.
TEST(LineStartsTest, ChunksOfAnySizeIndexAsTheWholeText) {
  const std::string text = "A\r\nB\rC\n\r\r\nD\r";
  LineStarts whole;
  whole.Index(text.data(), text.size());
  ASSERT_EQ(whole.Count(), 7u);
  for (size_t chunk = 1; chunk <= text.size(); ++chunk) {
    SCOPED_TRACE(chunk);
    LineStarts chunks;
    chunks.Begin(nullptr, 0);
    for (size_t at = 0; at < text.size(); at += chunk) {
      chunks.Scan(text.data() + at, std::min(chunk, text.size() - at));
    }
    chunks.End();
    ASSERT_EQ(chunks.Count(), whole.Count());
    for (size_t line = 0; line < whole.Count(); ++line) EXPECT_EQ(chunks[line], whole[line]);
  }
}

}  // namespace
}  // namespace veld
