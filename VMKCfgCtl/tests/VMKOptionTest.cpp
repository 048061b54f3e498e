/*
 * Pins down how CVMKOption reads an option file and how CStringTable splits a list. The option
 * tests write their text to a real file, run Load on it and compare the public members, so they
 * cover parsing and defaults together. The reload test overwrites the same file and loads the same
 * object twice, which shows what a second Load clears and what it keeps.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "VMKCfgCtl/VMKOption.h"

namespace vmkcfg {
namespace {

// EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns a
// value; after a failed Load the caller still gets the object.
CVMKOption LoadedOption(const std::string& text) {
  CVMKOption o;
  o.SetName("Opt", 1);
  o.m_strOptionFile = test::FixtureFile("Opt.MOP", text);
  EXPECT_EQ(1, o.Load());
  return o;
}

TEST(VMKOption, ParsesInfoAndDependencies) {
  CVMKOption o = LoadedOption(
      "[Info]\r\n"
      "FriendlyName=  Tool Changer XT \r\n"
      "InternalName=ATC_XT\r\n"
      "Platform= Mill \r\n"
      "OptDLL=atcpanel.so\r\n"
      "OptFn=ShowPanel\r\n"
      "Flags=0x6\r\n"
      "Group=ATC,Tooling\r\n"
      "Files=a.cfg,b.cfg\r\n"
      "HelpText=Adds the changer\r\n"
      "LoadOrder=10abc\r\n"
      "[Dependencies]\r\n"
      "LoadAfter=Base,Spindle\r\n"
      "Requires=Base\r\n"
      "RequiredGroups=Platform\r\n"
      "[Install]\r\n"
      ";INI.SetLong \"ATC\", \"Type\", 3\r\n");
  EXPECT_EQ("Opt", o.m_strName);
  EXPECT_EQ("Tool Changer XT", o.m_strFriendlyName);
  EXPECT_EQ("ATC_XT", o.m_strInternalName);
  EXPECT_EQ("Mill", o.m_strPlatform);
  EXPECT_EQ("atcpanel.so", o.m_strOptDLL);
  EXPECT_EQ("ShowPanel", o.m_strOptFn);
  // The 0x prefix is honoured, so Flags is read as hexadecimal here.
  EXPECT_EQ(6, o.m_nFlags);
  EXPECT_EQ("Adds the changer", o.m_strHelpText);
  // Reading stops at the first non-digit: "10abc" gives 10.
  EXPECT_EQ(10, o.m_nLoadOrder);
  ASSERT_EQ(2, o.m_groups.GetCount());
  EXPECT_EQ(1, o.InGroup("tooling"));
  // Platform stands under RequiredGroups, which doesn't make the option a member of that group.
  EXPECT_EQ(0, o.InGroup("Platform"));
  EXPECT_EQ(2, o.m_files.GetCount());
  EXPECT_EQ(2, o.m_loadAfter.GetCount());
  EXPECT_STREQ("Spindle", o.m_loadAfter.GetAt(1));
  EXPECT_EQ(nullptr, o.m_loadAfter.GetAt(5));
  EXPECT_EQ(1, o.m_requires.GetCount());
  EXPECT_EQ(1, o.m_requiredGroups.GetCount());
  std::string script;
  EXPECT_EQ(1, o.GetSectionScript(script));
  // The script loses its leading semicolon, and CRLF becomes a single LF.
  EXPECT_EQ("INI.SetLong \"ATC\", \"Type\", 3\n", script);
  EXPECT_EQ(0, o.GetSectionScript(script, "Final"));
}

TEST(VMKOption, ListItemsAreNotTrimmed) {
  CVMKOption o = LoadedOption("[Info]\nGroup= Mill, Platform \nFiles=a,,b\n");
  ASSERT_EQ(2, o.m_groups.GetCount());
  EXPECT_STREQ("Mill", o.m_groups.GetAt(0));
  // Only the ends of the whole value are trimmed, so the blank after the comma stays and
  // InGroup("Platform") finds no match.
  EXPECT_STREQ(" Platform", o.m_groups.GetAt(1));
  EXPECT_EQ(0, o.InGroup("Platform"));
  ASSERT_EQ(3, o.m_files.GetCount());
  EXPECT_STREQ("", o.m_files.GetAt(1));
}

TEST(VMKOption, DefaultsAndMissingValues) {
  CVMKOption o = LoadedOption("[Info]\nFriendlyName=Probe\nFlags=010\n");
  // Without an InternalName the friendly name is used.
  EXPECT_EQ("Probe", o.m_strInternalName);
  // A leading zero means octal: 010 is 8.
  EXPECT_EQ(8, o.m_nFlags);
  EXPECT_EQ(50, o.m_nLoadOrder);

  CVMKOption bare = LoadedOption("[Info]\nHelpText=x\n");
  EXPECT_EQ("", bare.m_strFriendlyName);
  EXPECT_EQ("", bare.m_strInternalName);
  EXPECT_EQ(0, bare.m_groups.GetCount());
}

TEST(VMKOption, ReloadEmptiesSinglesAndKeepsMissingLists) {
  CVMKOption o = LoadedOption("[Info]\nPlatform=Mill\nFlags=4\nLoadOrder=7\nGroup=A\n[Dependencies]\nRequires=X\n");
  test::WriteBytes(o.m_strOptionFile, "[Info]\nGroup=\n");
  ASSERT_EQ(1, o.Load());
  EXPECT_EQ("", o.m_strPlatform);
  EXPECT_EQ(0, o.m_nFlags);
  // LoadOrder keeps the 7 of the first load instead of returning to 50, unlike Platform and Flags,
  // which are cleared.
  EXPECT_EQ(7, o.m_nLoadOrder);
  EXPECT_EQ(0, o.m_groups.GetCount());     // an empty list value empties the list
  EXPECT_EQ(1, o.m_requires.GetCount());   // a missing one leaves it
}

TEST(VMKOption, UnreadableFileChangesNothing) {
  CVMKOption o;
  o.SetName("Gone", 0);
  o.m_strOptionFile = "/nonexistent/Gone.MOP";
  EXPECT_EQ(0, o.Load());
  EXPECT_EQ("Gone", o.m_strFriendlyName);
  EXPECT_EQ("Gone", o.m_strInternalName);
}

// An item counts only once its delimiter is seen: "a,b" yields just "a", and "x" yields nothing.
TEST(StringTable, ItemsEndAtDelimiters) {
  const struct {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"a,b,", {"a", "b"}}, {"a,b", {"a"}}, {",,", {"", ""}}, {"", {}}, {"x", {}},
  };
  for (const auto& c : cases) {
    CStringTable t;
    // Filled first to prove that the next SetString replaces the contents; were it to append, the
    // empty text would give a count of 1.
    t.SetString("old,", ',');
    t.SetString(c.text, ',');
    ASSERT_EQ(static_cast<int>(c.items.size()), t.GetCount()) << c.text;
    for (size_t i = 0; i < c.items.size(); ++i) EXPECT_STREQ(c.items[i].c_str(), t.GetAt(static_cast<int>(i)));
    EXPECT_EQ(nullptr, t.GetAt(-1));
    EXPECT_EQ(nullptr, t.GetAt(t.GetCount()));
  }
}

}  // namespace
}  // namespace vmkcfg
