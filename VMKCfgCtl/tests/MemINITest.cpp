/*
 * Checks the in-memory INI document from loading through lookup and editing to saving. Most cases
 * load a small file, look at the sections, values and flags it produced, and compare SaveText with
 * the exact normalized text: CRLF line ends and a blank line after each section. The later cases
 * work on real folders, where a failed save must leave the old file and no stray one beside it.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>

#include "TestFiles.h"
#include "VMKCfgCtl/MemINI.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/testing/WithoutFileRights.h"

namespace vmkcfg {
namespace {

using test::FixtureFile;
using test::ReadBytes;

// Bit 1 marks the repeated value itself, here X=2, while bit 2 on the section and on the document
// says that a duplicate value lies somewhere below. The first x stays unflagged and is the one
// FindValue returns.
TEST(MemINI, KeepsDuplicateNamesAndFlagsThem) {
  CMemINI doc;
  ASSERT_EQ(1, doc.Load(FixtureFile("a.ini", "[A]\r\nx=1\r\nX=2\r\n")));
  INISection* a = doc.FindSection("a");
  ASSERT_NE(nullptr, a);
  ASSERT_EQ(2u, a->m_values.size());
  EXPECT_EQ("1", a->FindValue("x")->m_strValue);
  EXPECT_EQ(0, a->m_values[0]->m_nFlags);
  EXPECT_EQ(1, a->m_values[1]->m_nFlags & 1);
  EXPECT_EQ(2, a->m_nFlags & 2);
  EXPECT_EQ(2, doc.m_nFlags & 2);
  EXPECT_EQ("[A]\r\nx=1\r\nX=2\r\n\r\n", doc.SaveText());
}

TEST(MemINI, KeepsBlanksAroundEqualsAndInsideBrackets) {
  CMemINI doc;
  // A section name is everything between the brackets, blanks included, and text after the closing
  // bracket is lost. A value line splits at its first '=', so "a==b" is name "a" with value "=b".
  ASSERT_EQ(1, doc.Load(FixtureFile("b.ini", "  [ Sec ]trailing\nkey = value \n  a==b\n")));
  INISection* s = doc.FindSection(" Sec ");
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(nullptr, doc.FindSection("Sec"));
  EXPECT_EQ(nullptr, s->FindValue("key"));
  ASSERT_NE(nullptr, s->FindValue("key "));
  EXPECT_EQ(" value ", s->FindValue("key ")->m_strValue);
  EXPECT_EQ("=b", s->FindValue("a")->m_strValue);  // leading blanks of a line are skipped
  EXPECT_EQ("[ Sec ]\r\nkey = value \r\na==b\r\n\r\n", doc.SaveText());
}

// "[]" neither opens a section nor closes the current one, so the line after it still lands in S.
// "[unclosed" is dropped, and a last line without a line end is still read.
TEST(MemINI, DropsWhatTheFormatDoesNotHold) {
  CMemINI doc;
  const std::string text =
      ";before any section\r\n"
      "orphan=1\r\n"
      "[S]\r\n"
      "\r\n"
      "no equals here\r\n"
      "  ; a comment = kept whole\r\n"
      "[]\r\n"
      "after=empty brackets\r\n"
      "[unclosed\r\n"
      "last=no line end";
  ASSERT_EQ(1, doc.Load(FixtureFile("c.ini", text)));
  ASSERT_EQ(1u, doc.m_sections.size());
  EXPECT_EQ("[S]\r\n; a comment = kept whole\r\nafter=empty brackets\r\nlast=no line end\r\n\r\n",
            doc.SaveText());
  EXPECT_EQ(1, doc.m_sections[0]->m_values[0]->m_bComment);
}

TEST(MemINI, DuplicateSectionsStayAndLookupFindsTheFirst) {
  CMemINI doc;
  ASSERT_EQ(1, doc.Load(FixtureFile("d.ini", "[S]\nv=1\n[s]\nv=2\n")));
  ASSERT_EQ(2u, doc.m_sections.size());
  EXPECT_EQ("1", doc.FindSection("S")->FindValue("v")->m_strValue);
  // On the document, bit 1 stands for a repeated section name. Of the two sections only the later
  // one carries it.
  EXPECT_EQ(1, doc.m_nFlags & 1);
  EXPECT_EQ(0, doc.m_sections[0]->m_nFlags & 1);
  EXPECT_EQ(1, doc.m_sections[1]->m_nFlags & 1);
}

TEST(MemINI, LoadAddsToTheDocumentAndOrphanLinesOfTheSecondFileAreDropped) {
  CMemINI doc;
  ASSERT_EQ(1, doc.Load(FixtureFile("e1.ini", "[One]\na=1\n")));
  // The second Load starts without a current section, so b=2 is not added to One although One was
  // the last section loaded.
  ASSERT_EQ(1, doc.Load(FixtureFile("e2.ini", "b=2\n[Two]\nc=3\n")));
  EXPECT_EQ("[One]\r\na=1\r\n\r\n[Two]\r\nc=3\r\n\r\n", doc.SaveText());
}

TEST(MemINI, ReadsLongLinesWhole) {
  const std::string value(1000, 'v');
  CMemINI doc;
  ASSERT_EQ(1, doc.Load(FixtureFile("long.ini", "[S]\nkey=" + value + "\n")));
  EXPECT_EQ(value, doc.FindSection("S")->FindValue("key")->m_strValue);
}

TEST(MemINI, DeletedEntriesAreNotSaved) {
  CMemINI doc;
  ASSERT_EQ(1, doc.Load(FixtureFile("f.ini", "[Keep]\na=1\nb=2\n[Gone]\nc=3\n")));
  doc.FindSection("Keep")->FindValue("a")->m_nState = kStateDeleted;
  doc.FindSection("Gone")->m_nState = kStateDeleted;
  EXPECT_EQ("[Keep]\r\nb=2\r\n\r\n", doc.SaveText());
}

// SetValue answers 1 when it appends and 0 when it replaces. Replacing changes the text alone: the
// first spelling "k" and the deleted state both stay, so setting a deleted value does not bring it
// back. Clone carries the state over too.
TEST(MemINI, SectionSetValueReplacesOrAppends) {
  INISection s("S");
  EXPECT_EQ(1, s.SetValue("k", "1"));
  s.m_values[0]->m_nState = kStateDeleted;
  EXPECT_EQ(0, s.SetValue("K", "2"));
  EXPECT_EQ("2", s.m_values[0]->m_strValue);
  EXPECT_EQ(kStateDeleted, s.m_values[0]->m_nState);
  auto copy = s.Clone();
  ASSERT_EQ(1u, copy->m_values.size());
  EXPECT_EQ("k", copy->m_values[0]->m_strName);
  EXPECT_EQ(kStateDeleted, copy->m_values[0]->m_nState);
}

TEST(MemINI, AddSectionRefusesEmptyNames) {
  CMemINI doc;
  EXPECT_EQ(0, doc.AddSection(""));
  EXPECT_TRUE(doc.m_sections.empty());
  EXPECT_EQ(1, doc.AddSection("X"));
  // m_pCurSection points at an element that m_sections owns, so it is good only as long as that
  // section stays in the document.
  EXPECT_EQ(doc.m_sections.back().get(), doc.m_pCurSection);
}

TEST(MemINI, SaveRoundTripsAndEmptyDocumentWritesAnEmptyFile) {
  const auto dir = vm::testing::MakeTempFolder("save");
  const std::string src = (dir / "src.ini").string();
  // The source already has the form that Save writes, which is why the bytes can be compared
  // directly.
  test::WriteBytes(src, "[A]\r\n;c\r\nk = v\r\n\r\n[B]\r\n\r\n");
  CMemINI doc;
  ASSERT_EQ(1, doc.Load(src));
  const std::string out = (dir / "out.ini").string();
  ASSERT_EQ(1, doc.Save(out));
  EXPECT_EQ(ReadBytes(src), ReadBytes(out));

  CMemINI empty;
  const std::string none = (dir / "empty.ini").string();
  ASSERT_EQ(1, empty.Save(none));
  EXPECT_EQ("", ReadBytes(none));
}

TEST(MemINI, UnreadableAndUnwritableFilesReportZeroAndChangeNothing) {
  const auto dir = vm::testing::MakeTempFolder("bad");
  CMemINI doc;
  doc.AddSection("Keep");
  EXPECT_EQ(0, doc.Load((dir / "missing.ini").string()));
  EXPECT_EQ(0, doc.Load(dir.string()));  // a folder is not a file
  EXPECT_EQ(1u, doc.m_sections.size());
  EXPECT_EQ(0, doc.Save((dir / "no" / "such" / "folder.ini").string()));
  EXPECT_EQ(0, doc.Save(dir.string()));
}

TEST(MemINI, FailedSaveLeavesThePreviousFileIntact) {
  const auto dir = vm::testing::MakeTempFolder("ro");
  const std::string path = (dir / "keep.ini").string();
  test::WriteBytes(path, "[Old]\r\na=1\r\n\r\n");
  ::chmod(dir.c_str(), 0555);
  CMemINI doc;
  doc.AddSection("New");
  {
    // The superuser, too, as any user, meets the closed folder.
    vm::testing::ScopedWithoutFileRights asAnyUser;
    ASSERT_TRUE(asAnyUser.Held());
    EXPECT_EQ(0, doc.Save(path));
  }
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ("[Old]\r\na=1\r\n\r\n", ReadBytes(path));
  // The old file must be the sole entry, so a temporary file left by the failed save would show
  // here.
  EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(MemINI, SaveThatRunsOutOfSpaceLeavesThePreviousFileIntact) {
  const auto dir = vm::testing::MakeTempFolder("full");
  const std::string path = (dir / "keep.ini").string();
  test::WriteBytes(path, "[Old]\r\na=1\r\n\r\n");
  CMemINI doc;
  doc.AddSection("New");
  // 64 KiB is well past the 4096 byte limit set below, so the write cannot complete.
  doc.m_pCurSection->SetValue("big", std::string(64 * 1024, 'x'));
  // A file-size limit makes the write fail part-way, as a full disk would.
  int result = -1;
  {
    vm::testing::FileSizeLimit limit(4096);
    ASSERT_TRUE(limit.Held());
    // The result is kept for later so that the limit has ended before the checks run.
    result = doc.Save(path);
  }
  EXPECT_EQ(0, result);
  EXPECT_EQ("[Old]\r\na=1\r\n\r\n", ReadBytes(path));
  EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(MemINI, FileNamesResolveWithoutRegardToCase) {
  const auto dir = vm::testing::MakeTempFolder("case");
  test::WriteBytes((dir / "Veld4k.BMC").string(), "[Options]\r\nA=1\r\n");
  CMemINI doc;
  ASSERT_EQ(1, doc.Load((dir / "VELD4K.bmc").string()));
  doc.FindSection("Options")->SetValue("B", "2");
  // Saving under a third spelling has to reach the existing Veld4k.BMC. A second file in the
  // folder would mean the name was taken literally.
  ASSERT_EQ(1, doc.Save((dir / "veld4k.bmc").string()));
  EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(dir), {}));
  EXPECT_EQ("[Options]\r\nA=1\r\nB=2\r\n\r\n", ReadBytes((dir / "Veld4k.BMC").string()));
}

TEST(MemINI, SaveKeepsTheFilePermissions) {
  const auto dir = vm::testing::MakeTempFolder("perm");
  const std::string path = (dir / "p.ini").string();
  // The file must exist with its mode set before the save, since the point is that replacing its
  // content keeps 0640.
  test::WriteBytes(path, "");
  ::chmod(path.c_str(), 0640);
  CMemINI doc;
  doc.AddSection("S");
  ASSERT_EQ(1, doc.Save(path));
  struct stat st {};
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
}

}  // namespace
}  // namespace vmkcfg
