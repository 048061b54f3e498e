/*
 * Checks how the comment lines of an INI section become script text. One leading semicolon and the
 * blanks after it are dropped, a second semicolon marks a plain comment, a single apostrophe cuts
 * the rest, and a doubled one inside a statement becomes one. Documents are filled by Load or by
 * AddSection and ParseLine, then ReadSectionScript fills the string and returns 1, or 0 when no
 * script results.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "VMKCfgCtl/MemINI.h"

namespace vmkcfg {
namespace {

TEST(SectionScript, KeepsStatementsAndCutsComments) {
  const std::string text =
      "[Install]\r\n"
      ";INI.SetLong \"A\", \"B\", 1\r\n"
      ";;a plain comment\r\n"
      ";' a script comment\r\n"
      ";x = 1 ' why x is one\r\n"
      ";MsgBox \"it''s\"\r\n";
  CMemINI doc;
  ASSERT_EQ(1, doc.Load(test::FixtureFile("o.mop", text)));
  std::string script;
  ASSERT_EQ(1, ReadSectionScript(doc, script, "install"));
  EXPECT_EQ("INI.SetLong \"A\", \"B\", 1\nx = 1 \nMsgBox \"it's\"\n", script);
}

TEST(SectionScript, LineCases) {
  const struct {
    const char* line;
    const char* script;
  } cases[] = {
      {";   indented", "indented\n"},
      {";", ""},
      {";    ", ""},
      {";   ;later plain comment", ""},
      {";''", ""},
      {";'''quoted", "'quoted\n"},
      {";a''''b", "a''b\n"},
      {"; key=value in a comment", "key=value in a comment\n"},
  };
  for (const auto& c : cases) {
    CMemINI doc;
    doc.AddSection("S");
    doc.ParseLine(c.line);
    doc.ParseLine("name=value lines are not script");
    // The old content must be replaced even when the result is 0, so a caller never sees leftover
    // text.
    std::string script = "stale";
    EXPECT_EQ(*c.script ? 1 : 0, ReadSectionScript(doc, script, "S")) << c.line;
    EXPECT_EQ(c.script, script) << c.line;
  }
}

TEST(SectionScript, MissingSectionOrFile) {
  CMemINI doc;
  std::string script = "stale";
  EXPECT_EQ(0, ReadSectionScript(doc, script, "Install"));
  EXPECT_EQ("", script);
  EXPECT_EQ(0, ReadFileSectionScript("/nonexistent/x.mop", script, "Install"));
  const std::string path = test::FixtureFile("f.mop", "[Final]\n;Done = 1\n");
  EXPECT_EQ(1, ReadFileSectionScript(path, script, "Final"));
  EXPECT_EQ("Done = 1\n", script);
}

}  // namespace
}  // namespace vmkcfg
