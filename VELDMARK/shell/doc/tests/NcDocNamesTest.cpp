/*
 * Checks the helpers that build names, pane texts and the reload question, using tables of plain
 * values without a fixture, window or document. Where a helper makes a choice, the table pairs
 * each input with the one result expected.
 */
#include <gtest/gtest.h>

#include <string>

#include "VELDMARK/shell/doc/NcDocNames.h"

namespace {

// The title ends at the first stop character or after 8 characters, whichever comes first.
// "ABCDEFG;H" stops at 7, "12345678%" at 8, and "Untitled1" loses its digit. A title that is empty
// or starts with a stop character leaves only the extension.
TEST(NcDocNamesTest, SaveAsProposesTheTitleCutTo8AndBeforeAnyOfTheStopCharacters) {
  struct Case {
    const char* title;
    const char* expected;
  };
  for (const Case& c : {Case{"Untitled1", "Untitled.NC"}, Case{"PART", "PART.NC"}, Case{"My Part", "My.NC"},
                        Case{"AB#CDEFGHIJ", "AB.NC"}, Case{"12345678%", "12345678.NC"}, Case{"ABCDEFG;H", "ABCDEFG.NC"},
                        Case{"a/b", "a.NC"}, Case{"a\\b", "a.NC"}, Case{"ABCDEFGHI J", "ABCDEFGH.NC"},
                        Case{" lead", ".NC"}, Case{"", ".NC"}}) {
    EXPECT_EQ(ProposeSaveName(c.title, "NC"), c.expected) << c.title;
  }
  EXPECT_EQ(ProposeSaveName("PART", "TAP"), "PART.TAP");
}

// The last argument lists paths already taken, and they are compared without regard to case:
// "part.asv" blocks "PART.ASV". Numbering starts at 2 and goes up until a name is free. A missing
// slash after the folder is added.
TEST(NcDocNamesTest, AutoSavePathsOfSameNamedDocumentsDiffer) {
  EXPECT_EQ(AutoSavePathFor("/data/Auto/", "/work/a/PART.NC", "ASV"), "/data/Auto/PART.ASV");
  EXPECT_EQ(AutoSavePathFor("/data/Auto", "/work/a/PART.NC", "ASV"), "/data/Auto/PART.ASV");
  EXPECT_EQ(AutoSavePathFor("/data/Auto/", "Untitled1", "ASV"), "/data/Auto/Untitled1.ASV");
  // A second "PART.NC" from another folder must not share the first one's copy.
  EXPECT_EQ(AutoSavePathFor("/data/Auto/", "/work/b/PART.NC", "ASV", {"/data/Auto/part.asv"}),
            "/data/Auto/PART_2.ASV");
  EXPECT_EQ(AutoSavePathFor("/data/Auto/", "/work/c/PART.NC", "ASV", {"/data/Auto/PART.ASV", "/data/Auto/PART_2.ASV"}),
            "/data/Auto/PART_3.ASV");
}

// A running program outranks the other two flags. After that a newer file on disk decides, and
// unsaved changes only choose the wording that warns of losing them.
TEST(NcDocNamesTest, ReloadDecisionTable) {
  struct Case {
    bool running, newer, modified;
    ReloadStep step;
  };
  for (const Case& c : {Case{true, true, true, ReloadStep::RefuseRunning}, Case{true, false, false, ReloadStep::RefuseRunning},
                        Case{false, true, false, ReloadStep::AskNewer}, Case{false, true, true, ReloadStep::AskNewerLose},
                        Case{false, false, true, ReloadStep::AskReload}, Case{false, false, false, ReloadStep::Activate}}) {
    EXPECT_EQ(DecideReload(c.running, c.newer, c.modified), c.step) << c.running << c.newer << c.modified;
  }
  EXPECT_EQ(ReloadText(ReloadStep::AskNewer, "PART.NC"),
            "File PART.NC on disk is newer.\nWould you like to load the new file?");
  // The name holds "%s" to prove that it is inserted as plain text and not read as a format.
  EXPECT_EQ(ReloadText(ReloadStep::AskReload, "P%s.NC"),
            "File P%s.NC is already open.\nIf you reload the file, you will lose any changes you made to this copy.\n\n"
            "Do you want to reload it?");
  EXPECT_EQ(ReloadText(ReloadStep::AskNewerLose, "A"),
            "File A on disk is newer.\nIf you load the new file, you will lose any changes you made to this copy.\n\n"
            "Would you like to load the new file?");
  EXPECT_EQ(ReloadText(ReloadStep::Activate, "A"), "");
}

// Each number is padded to 6 places. A longer one widens the text instead of being cut, as 1234567
// shows.
TEST(NcDocNamesTest, PaneTexts) {
  EXPECT_EQ(LinePaneText(12, 345), "    12 :    345");
  EXPECT_EQ(LinePaneText(1234567, 1234567), "1234567 : 1234567");
  EXPECT_EQ(PagesPaneText(1), " 1 Pages");
}

}  // namespace
