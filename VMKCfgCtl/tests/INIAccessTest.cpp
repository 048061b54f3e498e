/*
 * Tests the INI layer below COM: VeldINIControl with its current section, merge source and
 * attached document, and the section_ops functions on a single section. Many tests compare
 * SaveText with the exact expected text, because that shows at once what was kept, replaced,
 * revived or dropped.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "VMKCfgCtl/INIAccess.h"

namespace vmkcfg {
namespace {

// Each test gets a fresh control; one that does not call Load starts with an empty document.
class INIControlTest : public ::testing::Test {
 protected:
  void Load(const std::string& text) { ASSERT_EQ(1, ctl.LoadINI(test::FixtureFile("doc.ini", text))); }
  VeldINIControl ctl;
};

TEST_F(INIControlTest, NumberGettersAndSetters) {
  Load("[N]\nhex=0x10\noct=010\nmixed=12abc\nreal= 2.5e1mm\nzero=0\ntwo=2\n");
  EXPECT_EQ(16, ctl.GetLong("N", "hex", 99));
  EXPECT_EQ(8, ctl.GetLong("N", "oct", 99));
  EXPECT_EQ(12, ctl.GetLong("N", "mixed", 99));
  EXPECT_EQ(99, ctl.GetLong("N", "missing", 99));
  EXPECT_EQ(99, ctl.GetLong("Nope", "hex", 99));
  // The leading blank is skipped, the exponent is applied and the unit is ignored: " 2.5e1mm"
  // gives 25.
  EXPECT_DOUBLE_EQ(25.0, ctl.GetReal("N", "real", 0));
  EXPECT_DOUBLE_EQ(-1.5, ctl.GetReal("N", "missing", -1.5));
  // The default is true here, so a 0 proves that the stored value was used.
  EXPECT_EQ(0, ctl.GetBool("N", "zero", -1));
  EXPECT_EQ(-1, ctl.GetBool("N", "two", 0));
  EXPECT_EQ(-1, ctl.GetBool("N", "missing", -1));

  ctl.SetBool("Out", "b", 5);
  ctl.SetLong("Out", "l", -7);
  ctl.SetDWord("Out", "d", 255);
  ctl.SetDWord("Out", "neg", -100);
  ctl.SetReal("Out", "r", 1.5);
  EXPECT_EQ("1", ctl.GetValue("Out", "b"));
  EXPECT_EQ("-7", ctl.GetValue("Out", "l"));
  EXPECT_EQ("0xff", ctl.GetValue("Out", "d"));
  // The negative number goes through the unsigned text form and comes back unchanged.
  EXPECT_EQ(-100, ctl.GetDWord("Out", "neg", 0));
  EXPECT_EQ("1.500000", ctl.GetValue("Out", "r"));
  EXPECT_EQ(kStateChanged, ctl.Document().FindSection("Out")->m_nState);
}

TEST_F(INIControlTest, StringGettersAndExistence) {
  Load("[S]\nk=v\nempty=\n");
  // Section and value names are matched without regard to case.
  EXPECT_EQ("v", ctl.GetString("s", "K", "d"));
  // A value that is present but empty wins over the default; only a missing one falls back to it.
  EXPECT_EQ("", ctl.GetString("S", "empty", "d"));
  EXPECT_EQ("d", ctl.GetString("S", "missing", "d"));
  EXPECT_EQ(1, ctl.ValueExists("S", "k"));
  EXPECT_EQ(0, ctl.ValueExists("S", "x"));
  EXPECT_EQ(0, ctl.ValueExists("T", "k"));
  // No section is current yet, so the same value is not found until SetSection.
  EXPECT_EQ(0, ctl.SectionValueExists("k"));
  ctl.SetSection("S");
  EXPECT_EQ(1, ctl.SectionValueExists("k"));
  EXPECT_EQ("v", ctl.GetSectionValue("k"));
  EXPECT_EQ("", ctl.GetSectionValue("none"));
}

TEST_F(INIControlTest, SectionPropertyCreatesTheSectionAndSetValueNeedsOne) {
  EXPECT_FALSE(ctl.SetValue("k", "v"));
  // The failed call must not leave a section behind.
  EXPECT_TRUE(ctl.Document().m_sections.empty());
  ctl.SetSection("New");
  EXPECT_EQ("New", ctl.Section());
  ASSERT_NE(nullptr, ctl.CurrentSection());
  EXPECT_EQ(kStateChanged, ctl.CurrentSection()->m_nState);
  EXPECT_EQ("[New]\r\n\r\n", ctl.Document().SaveText());
  EXPECT_TRUE(ctl.SetValue("k", "v"));
  // Replaces the value of k but keeps the first spelling of the name, as the saved text shows.
  EXPECT_TRUE(ctl.SetValue("K", "w"));
  EXPECT_EQ("[New]\r\nk=w\r\n\r\n", ctl.Document().SaveText());
  // An empty name clears the current section, and SetValue fails again.
  ctl.SetSection("");
  EXPECT_EQ(nullptr, ctl.CurrentSection());
  EXPECT_FALSE(ctl.SetValue("k", "v"));
}

TEST_F(INIControlTest, DeletesAreNotSavedAndReadAsMissing) {
  Load("[A]\na=1\nb=2\n[B]\nc=3\n");
  ctl.DeleteSection("B");
  ctl.DeleteSection("Missing");
  ctl.DeleteValue("A", "a");
  EXPECT_EQ("[A]\r\nb=2\r\n\r\n", ctl.Document().SaveText());
  // Deleting an unknown section must not create it.
  EXPECT_EQ(nullptr, ctl.Document().FindSection("Missing"));
  EXPECT_EQ(0, ctl.ValueExists("A", "a"));
  EXPECT_EQ(0, ctl.ValueExists("B", "c"));
  EXPECT_EQ("", ctl.GetValue("A", "a"));
  // A deleted value counts as missing, so the default applies.
  EXPECT_EQ(5, ctl.GetLong("A", "a", 5));
}

TEST_F(INIControlTest, WritingAfterADeleteIsSaved) {
  Load("[A]\na=1\n[B]\nold=1\n");
  ctl.DeleteValue("A", "a");
  ctl.AddValue("A", "a", "2");
  ctl.DeleteSection("B");
  // Writing brings the deleted section back, but not its old content: only new=4 is saved.
  ctl.SetLong("B", "new", 4);
  EXPECT_EQ("[A]\r\na=2\r\n\r\n[B]\r\nnew=4\r\n\r\n", ctl.Document().SaveText());
}

TEST_F(INIControlTest, CurrentSectionDeletedThenWritten) {
  Load("[A]\nx=1\n");
  ctl.SetSection("A");
  ctl.DeleteSection("A");
  // Deleting the current section leaves it selected, so SetValue revives it without the old x.
  EXPECT_TRUE(ctl.SetValue("y", "2"));
  EXPECT_EQ("[A]\r\ny=2\r\n\r\n", ctl.Document().SaveText());
}

TEST_F(INIControlTest, MergeSection) {
  EXPECT_FALSE(ctl.MergeSection("Src", "Dst"));
  EXPECT_TRUE(ctl.Document().m_sections.empty());
  ctl.SetSourceINIFile(test::FixtureFile("src.bmc", "[Src]\n;note\na=1\nb=2\n"));
  ASSERT_TRUE(ctl.MergeSection("Src", "Dst"));
  // The second merge overwrites a and b in place but adds the comment again, which is why ;note
  // appears twice.
  ASSERT_TRUE(ctl.MergeSection("src", "Dst"));
  EXPECT_EQ("[Dst]\r\n;note\r\na=1\r\nb=2\r\n;note\r\n\r\n", ctl.Document().SaveText());
  // A section missing from the source still succeeds and creates an empty target.
  EXPECT_TRUE(ctl.MergeSection("Absent", "Other"));
  EXPECT_EQ("[Dst]\r\n;note\r\na=1\r\nb=2\r\n;note\r\n\r\n[Other]\r\n\r\n", ctl.Document().SaveText());
}

TEST_F(INIControlTest, UnreadableSourceGivesAnEmptySource) {
  ctl.SetSourceINIFile(test::FixtureFile("src.bmc", "[Src]\na=1\n"));
  // A failed load replaces the earlier source with an empty one, so values from the first file do
  // not leak into the merge.
  ctl.SetSourceINIFile("/nonexistent/file.bmc");
  EXPECT_TRUE(ctl.HasSource());
  EXPECT_TRUE(ctl.MergeSection("Src", "Dst"));
  EXPECT_EQ("[Dst]\r\n\r\n", ctl.Document().SaveText());
}

TEST_F(INIControlTest, AttachedDocumentIsUsedAndOwnershipRespected) {
  CMemINI shared;
  shared.AddSection("Base");
  // False means the control does not own the document, which is a local variable here and must not
  // be freed by it.
  ctl.AttachINI(&shared, false);
  ctl.AddValue("Base", "k", "v");
  EXPECT_EQ("v", shared.FindSection("Base")->FindValue("k")->m_strValue);
  ctl.AttachINI(new CMemINI, true);  // owned: freed with the control (checked by the leak checker)
  // The new document has taken the place of the shared one, so the value is no longer found.
  EXPECT_EQ(0, ctl.ValueExists("Base", "k"));
}

TEST(SectionOps, AddMarksChangedAndRevives) {
  CMemINI doc;
  ASSERT_EQ(1, doc.Load(test::FixtureFile("s.ini", "[S]\na=5\nr=0.25\n")));
  INISection& s = *doc.FindSection("S");
  EXPECT_EQ(5, section_ops::GetLong(s, "a"));
  EXPECT_DOUBLE_EQ(0.25, section_ops::GetReal(s, "r"));
  EXPECT_EQ(0, section_ops::GetLong(s, "none"));
  section_ops::Delete(s, "a");
  EXPECT_EQ("", section_ops::GetValue(s, "a"));
  // The deleted value is revived under either spelling and keeps its place: a=6 is still saved
  // before r.
  section_ops::Add(s, "A", "6");
  EXPECT_EQ(kStateChanged, s.FindValue("a")->m_nState);
  EXPECT_EQ("6", section_ops::GetValue(s, "a"));
  section_ops::Add(s, "new", "x");
  // A value that did not exist before is marked as changed as well.
  EXPECT_EQ(kStateChanged, s.FindValue("new")->m_nState);
  EXPECT_EQ("[S]\r\na=6\r\nr=0.25\r\nnew=x\r\n\r\n", doc.SaveText());
}

}  // namespace
}  // namespace vmkcfg
