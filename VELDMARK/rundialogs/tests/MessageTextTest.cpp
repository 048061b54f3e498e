/*
 * Checks how the message button's colours are parsed and loaded from the profile, how temporary
 * texts give way to the default, and how the font size follows the bar's height, all without a
 * window.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/rundialogs/MessageText.h"
#include "platform/testing/HermeticFolders.h"

namespace veld {
namespace {

TEST(MessageColours, ColourListNeedsFourNumbers) {
  struct Case {
    const char* text;
    bool ok;
    std::array<std::uint32_t, 4> values;
  };
  // Spaces around a number are accepted, and prefixes count as in C: 0x0000FF is 255 and 010 is
  // octal 8.
  const Case cases[] = {
      {"0,65535,255,16777215", true, {0, 65535, 255, 16777215}},
      {" 1, 2 ,3,4", true, {1, 2, 3, 4}},
      {"0x0000FF,0xFFFFFF,010,0", true, {0xFF, 0xFFFFFF, 8, 0}},
      {"1,2,3", false, {}},
      {"", false, {}},
      {"1,x,3,4", false, {}},
      {"1;2;3;4", false, {}},
  };
  for (const Case& c : cases) {
    // Filled with 9, a value no row uses, so that a partial result shows: "1,x,3,4" must not leave
    // its 1 in the first place.
    std::array<std::uint32_t, 4> out{9, 9, 9, 9};
    EXPECT_EQ(ParseColourList(c.text, out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.values) << c.text;
    } else {
      EXPECT_EQ(out, (std::array<std::uint32_t, 4>{9, 9, 9, 9})) << "untouched: " << c.text;
    }
  }
}

TEST(MessageColours, ProfileKeysReplaceOnlyTheSetsTheyGiveInFull) {
  const auto folder = vm::testing::MakeTempFolder("msgcolours");
  const auto ini = folder / "VELDMARK.ini";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // profile reads it. The back colours have two numbers of four and must fall back to the defaults
  // as a whole.
  std::ofstream(ini) << "[Display]\nMsgForeColors=1,2,3,4\nMsgBackColors=5,6\n";
  GetAppProfile().SetProfileName(ini.string());
  const MsgColourSets sets = LoadMsgColourSets();
  // The profile outlives this test, so the name is taken off again at once.
  GetAppProfile().SetProfileName("");
  EXPECT_EQ(sets.fore, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(sets.back, (std::array<std::uint32_t, 4>{0xFFFFFF, 0x00FFFF, 0x0000FF, 0x0000FF}));
}

TEST(MessageButtonText, TemporaryTextsAndTheDefault) {
  MessageText text;
  text.SetDefaultText("Demo Mill");
  EXPECT_EQ(text.Text(), "Demo Mill");
  EXPECT_FALSE(text.TemporaryShown());

  EXPECT_TRUE(text.SetText("Tool change", 2));
  EXPECT_FALSE(text.SetText("Tool change", 3));  // the same text changes nothing, colours too
  EXPECT_EQ(text.Background(), 0x0000FFu);
  EXPECT_EQ(text.Foreground(), 0x000000u);
  EXPECT_TRUE(text.TemporaryShown());
  EXPECT_FALSE(text.TwoLines());

  // A new default waits while a temporary text is up.
  text.SetDefaultText("Other Mill");
  EXPECT_EQ(text.Text(), "Tool change");
  // The answer tells whether something was restored: true with a temporary text up, false right
  // after, and true again when forced by the argument.
  EXPECT_TRUE(text.RestoreText(false));
  EXPECT_EQ(text.Text(), "Other Mill");
  EXPECT_EQ(text.Background(), 0xFFFFFFu);
  EXPECT_FALSE(text.RestoreText(false));
  EXPECT_TRUE(text.RestoreText(true));

  EXPECT_TRUE(text.SetText("Line 1\nLine 2", 7));  // an unknown index reads as 0
  EXPECT_TRUE(text.TwoLines());
  EXPECT_EQ(text.Background(), 0xFFFFFFu);
}

TEST(MessageButtonText, FontFollowsTheHeightAndLayout) {
  struct Case {
    int height;
    bool twoLines;
    int tenths;
  };
  // Two lines get three quarters of the single-line size: 192 becomes 144 and 144 becomes 108. A
  // height of 8 still gives 10, so the size does not reach zero.
  const Case cases[] = {{40, false, 192}, {40, true, 144}, {33, false, 144}, {33, true, 108},
                        {8, false, 10}};
  for (const Case& c : cases) {
    EXPECT_EQ(MessageText::FontTenths(c.height, c.twoLines), c.tenths) << c.height;
  }
}

}  // namespace
}  // namespace veld
