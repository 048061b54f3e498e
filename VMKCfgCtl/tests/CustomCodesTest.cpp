/*
 * Checks the text that CustomCodes builds and what WriteFile does on disk with it: write or
 * replace the file, remove it when there is no content, or fail and leave things as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestFiles.h"
#include "VMKCfgCtl/CustomCodes.h"
#include "platform/testing/HermeticFolders.h"

namespace vmkcfg {
namespace {

TEST(CustomCodes, GroupsByFirstCharacter) {
  CustomCodes c;
  c.SetCommentChars("(;");
  c.AddEntry("M30", "M30 end");
  c.AddEntry("M", "M31 more");
  c.AddMacroEntry("G", "G65", "O9001");
  // "M30" and "M" share a group because only the first character counts. G comes before M although
  // it was added last, and within a group the order of adding is kept.
  EXPECT_EQ(
      "{\r\nComments: \"(;\"\r\n"
      "{\r\n\t'G'\r\n\tG65 \"O9001\"\r\n}\r\n"
      "{\r\n\t'M'\r\n\tM30 end\r\n\tM31 more\r\n}\r\n"
      "}\r\n",
      c.FileText());
}

TEST(CustomCodes, CommentCharsOnly) {
  CustomCodes c;
  c.SetCommentChars("(");
  EXPECT_EQ("{\r\nComments: \"(\"\r\n}\r\n", c.FileText());
}

TEST(CustomCodes, WritesReplacesAndRemovesTheFile) {
  const auto dir = vm::testing::MakeTempFolder("cod");
  const std::string path = (dir / "Custom.cod").string();
  CustomCodes c;
  c.AddMacroEntry("G", "G65", "O9001");
  ASSERT_EQ(CustomCodes::WriteResult::Written, c.WriteFile(path));
  EXPECT_EQ("{\r\nComments: \"\"\r\n{\r\n\t'G'\r\n\tG65 \"O9001\"\r\n}\r\n}\r\n", test::ReadBytes(path));

  CustomCodes nothing;
  // With no content, the file just written is deleted.
  EXPECT_EQ(CustomCodes::WriteResult::Removed, nothing.WriteFile(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(CustomCodes::WriteResult::Removed, nothing.WriteFile(path));  // already absent
}

TEST(CustomCodes, FailedWriteKeepsTheOldFile) {
  const auto dir = vm::testing::MakeTempFolder("codbad");
  CustomCodes c;
  c.AddEntry("M", "M7");
  // Two ways to fail: the parent folder is missing, or the target is itself a folder.
  EXPECT_EQ(CustomCodes::WriteResult::Failed, c.WriteFile((dir / "missing" / "Custom.cod").string()));
  EXPECT_EQ(CustomCodes::WriteResult::Failed, c.WriteFile(dir.string()));
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  const auto folder = dir / "Custom.cod";
  std::filesystem::create_directory(folder);
  // An empty object would normally remove its target; a folder of that name must be refused and
  // left in place.
  EXPECT_EQ(CustomCodes::WriteResult::Failed, CustomCodes().WriteFile(folder.string()));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(CustomCodes, EmptyCodeTextUsesCharacterZero) {
  CustomCodes c;
  c.AddEntry("", "x");
  // The expected text contains a zero character, so its length is taken from the array, less the
  // closing zero. Built from the pointer alone, the string would end at the quote.
  static const char expected[] = "{\r\nComments: \"\"\r\n{\r\n\t'\0'\r\n\tx\r\n}\r\n}\r\n";
  EXPECT_EQ(std::string(expected, sizeof expected - 1), c.FileText());
}

}  // namespace
}  // namespace vmkcfg
