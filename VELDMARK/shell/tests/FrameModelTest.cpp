// The frame's window-free decisions: accelerator lines, the timer tick, the stored placement and
// the autosave walk.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/shell/AccelFile.h"
#include "VELDMARK/shell/AutoSave.h"
#include "VELDMARK/shell/FrameLayout.h"
#include "VELDMARK/shell/FrameTick.h"
#include "platform/testing/HermeticFolders.h"

// A usable line reads command=flags key in decimal. Turned down are a leading semicolon, command
// 0, a missing key, key 0, an empty line and plain text.
TEST(AccelFileTest, LinesAreReadAsCommandFlagsAndKey) {
  struct Case {
    const char* line;
    bool used;
  };
  const Case cases[] = {
      {"32776=9 32", true},  {";32776=9 32", false}, {"0=9 32", false}, {"32776=9", false},
      {"32776=9 0", false},  {"", false},            {"abc", false},    {"57601=11 79", true},
  };
  for (const Case& c : cases) {
    AccelEntry entry;
    EXPECT_EQ(ParseAccelLine(c.line, entry), c.used) << c.line;
  }
  AccelEntry entry;
  ASSERT_TRUE(ParseAccelLine("32776=9 32", entry));
  EXPECT_EQ(entry.command, 32776);
  EXPECT_EQ(entry.flags, 9);
  EXPECT_EQ(entry.key, 32);
}

TEST(AccelFileTest, FileGivesOnlyItsUsableLinesInOrder) {
  const std::string path = (vm::testing::MakeTempFolder() / "AccelTbl.dat").string();
  // The temporary stream closes at the end of this statement, so the text is written before the
  // file is read. Of the six lines only the first and last are usable, and the first ends in a
  // carriage return that must not spoil its key.
  std::ofstream(path) << "32776=9 32\r\n;32776=9 32\n0=9 32\n32776=9\n\n57601=11 79\n";
  const std::vector<AccelEntry> entries = ReadAccelFile(path);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].command, 32776);
  EXPECT_EQ(entries[0].key, 32);
  EXPECT_EQ(entries[1].command, 57601);
  // A missing file gives an empty list, not an error.
  EXPECT_TRUE(ReadAccelFile(path + ".missing").empty());
}

// state_ points at the fixture's own bit sets and map, so a bit changed by a test is seen by the
// next Tick. tick_ lives through the whole test because it remembers the inputs of the tick
// before.
class FrameTickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bits512_Clear(&inputs_);
    Bits512_Clear(&outputs_);
    // Output 0 (controller bit 7) follows input 20; output 1 (bit 8) has no control input.
    map_.resize(2);
    map_[0].mapTo = 7;
    map_[0].controlInput = 20;
    map_[1].mapTo = 8;
    state_.inputs = &inputs_;
    state_.outputs = &outputs_;
    state_.outputMap = &map_;
  }
  FrameTickActions Tick() { return tick_.Tick(state_); }

  Bits512 inputs_;
  Bits512 outputs_;
  std::vector<veld::CtlOutputMapEntry> map_;
  FrameTickState state_;
  FrameTick tick_;
};

// Input 20 is on and output bit 7 off, which would call for a toggle, but the first tick has no
// earlier inputs to compare with.
TEST_F(FrameTickTest, FirstTickNeverTogglesAnOutput) {
  Bits512_Set(&inputs_, 20, true);
  EXPECT_TRUE(Tick().commands.empty());
  EXPECT_TRUE(Tick().commands.empty());  // nothing changed since
}

TEST_F(FrameTickTest, OutputFollowsItsInputOnlyWhenTheyDiffer) {
  Tick();
  // The input rises while the output is already on: nothing to do.
  Bits512_Set(&outputs_, 7, true);
  Bits512_Set(&inputs_, 20, true);
  EXPECT_TRUE(Tick().commands.empty());
  // The input falls while the output is on: the output is toggled off.
  Bits512_Set(&inputs_, 20, false);
  // The command counts from the output's index in the map, 0, not from controller bit 7. Nothing
  // runs it here, so the test then clears bit 7 by hand.
  EXPECT_EQ(Tick().commands, std::vector<int>{kCmdToggleOutputFirst + 0});
  // It rises again with the output off: toggled on.
  Bits512_Set(&outputs_, 7, false);
  Bits512_Set(&inputs_, 20, true);
  EXPECT_EQ(Tick().commands, std::vector<int>{kCmdToggleOutputFirst + 0});
}

// Each case after the first spoils one of the three conditions while the input stays on. The first
// case passes on the very first tick, so quick run, unlike the toggles, needs no earlier one.
TEST_F(FrameTickTest, QuickRunInputNeedsAnIdleCoreAndTheFrameInFront) {
  struct Case {
    bool running, enabled, foreground, expected;
  };
  const Case cases[] = {
      {false, true, true, true},
      {true, true, true, false},
      {false, false, true, false},
      {false, true, false, false},
  };
  Bits512_Set(&inputs_, kQuickRunInput, true);
  for (const Case& c : cases) {
    state_.coreRunning = c.running;
    state_.frameEnabled = c.enabled;
    state_.frameForeground = c.foreground;
    EXPECT_EQ(Tick().quickRun, c.expected) << c.running << c.enabled << c.foreground;
  }
  Bits512_Set(&inputs_, kQuickRunInput, false);
  state_ = FrameTickState{&inputs_, &outputs_, &map_, false, true, true};
  EXPECT_FALSE(Tick().quickRun);
}

// The profile object is shared by the whole process, so each test points it at a file in a new
// folder and takes the name away afterwards.
class FrameLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { GetAppProfile().SetProfileName((vm::testing::MakeTempFolder() / "VELDMARK.ini").string()); }
  void TearDown() override { GetAppProfile().SetProfileName(""); }
};

TEST_F(FrameLayoutTest, WithoutVersionTheDefaultPlacementIsUsed) {
  // A placement stored without a version is not trusted.
  GetAppProfile().WriteProfileString("WindowSettings", "MainWindowPos", "2,3,-1,-1,-1,-1,10,20,900,700");
  WindowPlacement placement;
  ASSERT_TRUE(ReadFirstShowPlacement(placement));
  EXPECT_EQ(placement.flags, 0u);
  EXPECT_EQ(placement.showCmd, 1u);
  EXPECT_EQ(placement.normalPosition.right, 640);
  EXPECT_EQ(placement.normalPosition.bottom, 480);

  // With a version present the same stored text counts: its first number is the flags, 2, the
  // seventh the left edge, 10, and the ninth the right edge, 900.
  GetAppProfile().WriteProfileInt("Defaults", "WindowStateVersion", 1);
  ASSERT_TRUE(ReadFirstShowPlacement(placement));
  EXPECT_EQ(placement.flags, 2u);
  EXPECT_EQ(placement.normalPosition.left, 10);
  EXPECT_EQ(placement.normalPosition.right, 900);

  // Three numbers instead of ten: the read fails and does not fall back on the default placement.
  GetAppProfile().WriteProfileString("WindowSettings", "MainWindowPos", "2,3,-1");
  EXPECT_FALSE(ReadFirstShowPlacement(placement));
}

// The restore-to-maximised flag gives 3, but only if the placement was really read. Otherwise the
// application's own 3 is kept and its 2 becomes 1.
TEST_F(FrameLayoutTest, FirstShowCommand) {
  WindowPlacement maximised;
  maximised.flags = kPlacementRestoreToMaximized;
  WindowPlacement plain;
  struct Case {
    bool read;
    const WindowPlacement* placement;
    unsigned app;
    unsigned expected;
  };
  const Case cases[] = {
      {true, &maximised, 1, 3}, {true, &plain, 1, 1},  {true, &plain, 3, 3},
      {true, &plain, 2, 1},     {false, &maximised, 1, 1}, {false, &plain, 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstShowCommand(c.read, *c.placement, c.app), c.expected) << c.read << c.app;
  }
}

TEST_F(FrameLayoutTest, SetNamesAndSummary) {
  EXPECT_EQ(LayoutSetName("%sMain", "TB"), "TBMain");
  EXPECT_EQ(LayoutSetName("%sMain", "WindowSettings"), "WindowSettingsMain");
  // The name is never read as a format.
  EXPECT_EQ(LayoutSetName("%s%d", "%s"), "%s%d");
  // The summary is looked up under the set name built with TB, here TBMain-Summary, and a bar
  // count of 0 is the same as none.
  EXPECT_FALSE(LayoutSummaryPresent("%sMain"));
  GetAppProfile().WriteProfileInt("TBMain-Summary", "Bars", 0);
  EXPECT_FALSE(LayoutSummaryPresent("%sMain"));
  GetAppProfile().WriteProfileInt("TBMain-Summary", "Bars", 4);
  EXPECT_TRUE(LayoutSummaryPresent("%sMain"));
}

class FakeAutoSaveDocument : public AutoSaveDocument {
 public:
  FakeAutoSaveDocument(std::string title, bool changed, bool writes)
      : title_(std::move(title)), changed_(changed), writes_(writes) {}
  std::string Title() const override { return title_; }
  bool ChangedSinceAutoSave() const override { return changed_; }
  std::string AutoSavePath() override { return "/auto/" + title_ + ".bak"; }
  // The attempt is recorded even if it fails, and a failed document stays changed, so it is still
  // due at the next walk.
  bool AutoSave(const std::string& path) override {
    saved.push_back(path);
    if (writes_) changed_ = false;
    return writes_;
  }
  std::vector<std::string> saved;

 private:
  std::string title_;
  bool changed_;
  bool writes_;
};

TEST(AutoSaveTest, OnlyChangedDocumentsAreCopiedAndFailuresReported) {
  FakeAutoSaveDocument a("A.NC", true, true), b("B.NC", false, true), c("C%s.NC", true, false);
  std::vector<std::string> status, errors;
  AutoSaveSinks sinks{[&](const std::string& t) { status.push_back(t); },
                      [&](const std::string& t) { errors.push_back(t); }};
  // The result is 1 and the closing status text still comes although the third document fails. The
  // %s in its title must come through unchanged.
  EXPECT_EQ(AutoSaveAll({&a, &b, &c}, sinks), 1);
  EXPECT_EQ(a.saved, std::vector<std::string>{"/auto/A.NC.bak"});
  EXPECT_TRUE(b.saved.empty());
  EXPECT_EQ(status, (std::vector<std::string>{"Autosaving A.NC...", "Autosaving C%s.NC...", "AutoSave Complete"}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Error creating autosave file: /auto/C%s.NC.bak\nYou should save this file often.", 0), 0u);

  // Nothing changed: no status text at all.
  status.clear();
  // The first document's successful copy cleared its changed mark, so nothing is due now. The
  // result is 1 again, so it does not tell whether a copy was made.
  EXPECT_EQ(AutoSaveAll({&a, &b}, sinks), 1);
  EXPECT_TRUE(status.empty());
}
