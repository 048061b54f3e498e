// The program text source and the in-memory text server it starts with.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "VELDMARK/core/CTextBufferServer.h"
#include "VELDMARK/core/TextSource.h"

namespace veld {
namespace {

// A server whose lines have not arrived yet (as a serial sub-program answers).
class NotYetServer : public CTextServer {
 public:
  int GetLineCount() override { return 3; }
  int LineIndex(int) override { return 0; }
  int LineLength(int) override { return 0; }
  int GetLine(int, char*, int) override { return -1; }
  void SetSelection(int, int, bool) override {}
  int ReplaceSelection(const char*) override { return 1; }
};

std::string Line(CTextServer& s, int n) {
  char buf[200];
  const int len = s.GetLine(n, buf, 127);
  return std::string(buf, static_cast<size_t>(len > 0 ? len : 0));
}

TEST(TextBufferServerTest, LinesAndPositionsOfTheText) {
  struct Case {
    const char* text;
    int count;
    int line;
    int index;  // LineIndex(line)
    const char* content;
  };
  const Case cases[] = {
      {"", 1, 0, 0, ""},
      {"G0 X1\r\nM30", 2, 1, 7, "M30"},
      {"G0 X1\r\nM30\r\n", 3, 2, 12, ""},
      {"G0\nG1 X2\n", 3, 1, 3, "G1 X2"},  // a bare line feed ends a line too
      {"A\r\n\r\nB", 3, 1, 3, ""},
      {"A\r\nB", 2, 2, -1, ""},  // past the last line
      // A lone carriage return ends a line too, as in the editor; the line ends can be mixed.
      {"G20\rG0 X1\rM30\r", 4, 1, 4, "G0 X1"},
      {"A\rB\r\nC\nD", 4, 2, 5, "C"},
      {"A\r\rB", 3, 1, 2, ""},
  };
  for (const Case& c : cases) {
    CTextBufferServer s(c.text);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(s.GetLineCount(), c.count);
    EXPECT_EQ(s.LineIndex(c.line), c.index);
    EXPECT_EQ(Line(s, c.line), c.content);
    if (c.index >= 0) {
      EXPECT_EQ(s.LineLength(c.index), static_cast<int>(std::strlen(c.content)));
    }
  }
}

TEST(TextBufferServerTest, EditingThroughTheSelection) {
  CTextBufferServer s;
  // Inserting after the last line of an empty text inserts at its start.
  EXPECT_EQ(s.InsertLine(-1, "G0 X1\r\n"), 1);
  EXPECT_EQ(s.Text(), "G0 X1\r\n");
  s.InsertLine(-1, "M30\r\n");
  s.InsertLine(0, "(first)\r\n");
  EXPECT_EQ(s.Text(), "(first)\r\nG0 X1\r\nM30\r\n");
  EXPECT_EQ(s.ReplaceLine(1, "G1 X2"), 1);
  EXPECT_EQ(s.Text(), "(first)\r\nG1 X2\r\nM30\r\n");
  EXPECT_LT(s.SelectLine(7), 0);
  // The core's reset of a source: select everything, then clear it.
  s.SetSelection(0, -1, true);
  s.ClearSelection();
  EXPECT_EQ(s.Text(), "");
  EXPECT_EQ(s.GetLineCount(), 1);
}

TEST(TextSourceTest, ReadsLinesWithTheEndMarkerForMissingOnes) {
  CTextSource* source = TextSource_New();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(TextSource_GetLineCount(source), 1);
  const std::string longLine(150, 'X');
  TextSource_Attach(source, new CTextBufferServer("G0 X1\r\n\r\n" + longLine));
  char buf[128];
  EXPECT_EQ(TextSource_GetLineCount(source), 3);
  EXPECT_STREQ(TextSource_GetLine(source, 0, buf), "G0 X1");
  EXPECT_STREQ(TextSource_GetLine(source, 1, buf), "");
  EXPECT_EQ(std::string(TextSource_GetLine(source, 2, buf)), longLine.substr(0, 127));
  EXPECT_STREQ(TextSource_GetLine(source, 3, buf), ";NA");
  EXPECT_STREQ(TextSource_GetLine(source, -1, buf), ";NA");

  // The count is taken when a server is attached, and follows lines inserted through the source.
  TextSource_InsertLine(source, "(first)\r\n", 0);
  EXPECT_EQ(TextSource_GetLineCount(source), 4);
  EXPECT_STREQ(TextSource_GetLine(source, 1, buf), "G0 X1");
  TextSource_Reset(source);
  TextSource_Clear(source);
  EXPECT_EQ(TextSource_GetLineCount(source), 1);

  TextSource_Attach(source, new NotYetServer);
  EXPECT_STREQ(TextSource_GetLine(source, 0, buf), ";NA");
  TextSource_Attach(source, nullptr);
  EXPECT_EQ(TextSource_GetLineCount(source), 1);
  EXPECT_STREQ(TextSource_GetLine(source, 0, buf), ";NA");
  TextSource_Delete(source);
}

}  // namespace
}  // namespace veld
