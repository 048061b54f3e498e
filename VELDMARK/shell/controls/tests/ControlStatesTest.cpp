// The plain rules of the custom controls: gauges, labels, docked bar dialogs, tool-bar rows,
// button tracking and the status bar's tables.
#include <gtest/gtest.h>

#include "VELDMARK/shell/StatPaneTable.h"
#include "VELDMARK/shell/controls/BarDockLayout.h"
#include "VELDMARK/shell/controls/GaugeModel.h"
#include "VELDMARK/shell/controls/LabelStyle.h"
#include "VELDMARK/widgets/PressTracker.h"
#include "VELDMARK/shell/controls/ToolBarRedock.h"

// One gauge runs through all the steps, so each expectation depends on the value the step before
// left behind. SetPos answers whether the stored value changed after clamping, not whether the
// argument differed.
TEST(GaugeModel, ClampsAndChangesOnlyOnADifference) {
  GaugeModel gauge;
  EXPECT_EQ(gauge.Maximum(), 100);
  EXPECT_TRUE(gauge.SetPos(150));
  EXPECT_EQ(gauge.Value(), 100);
  EXPECT_EQ(gauge.BarWidth(98), 98);  // full
  EXPECT_FALSE(gauge.SetPos(100));    // no change, no repaint
  // Clamped to 0, which differs from the stored 100, so this counts as a change.
  EXPECT_TRUE(gauge.SetPos(-5));
  EXPECT_EQ(gauge.BarWidth(98), 0);   // empty
  EXPECT_TRUE(gauge.SetPos(33));
  EXPECT_EQ(gauge.BarWidth(98), 32);  // 98 x 33 / 100, truncated
  // Lowering the maximum from 100 to 10 also pulls the stored 33 down to 10, so the value never
  // lies above the new limit.
  EXPECT_TRUE(gauge.SetMaximum(10));
  EXPECT_EQ(gauge.Value(), 10);
  // A large interior with a large maximum does not overflow.
  gauge.SetMaximum(2000000000);
  EXPECT_TRUE(gauge.SetPos(2000000000));
  // The product 1000 x 2000000000 is far beyond 32 bits, so the width must be worked out in a
  // wider type to come out as the full 1000.
  EXPECT_EQ(gauge.BarWidth(1000), 1000);
  // A maximum of zero has to give an empty bar instead of a division by zero.
  gauge.SetMaximum(0);
  EXPECT_EQ(gauge.BarWidth(50), 0);
}

TEST(LabelLook, StyleBitsAndColours) {
  using F = LabelLook::Frame;
  using A = LabelLook::Align;
  using C = LabelLook::Colour;
  struct Case {
    std::uint32_t style;
    std::int64_t background;
    std::int64_t text;
    F frame;
    A align;
    C bg;
    C fg;
  };
  // The rows show how the bits combine. 0x4 beats 0x2 for the frame, and 0x2 beats 0x1. Alignment
  // is read from 0x300 as a whole: 0x200 centres, 0x300 goes right, and 0x100 alone stays left.
  // 0x10 picks the window background. With 0x1000, each colour left at kNoColour falls back
  // separately, so 0x1010 keeps the window background beside its own text colour.
  const Case cases[] = {
      {0x0, kNoColour, kNoColour, F::None, A::Left, C::ButtonFace, C::ButtonText},
      {0x1, kNoColour, kNoColour, F::Black, A::Left, C::ButtonFace, C::ButtonText},
      {0x3, kNoColour, kNoColour, F::Sunken, A::Left, C::ButtonFace, C::ButtonText},
      {0x6, kNoColour, kNoColour, F::Raised, A::Left, C::ButtonFace, C::ButtonText},  // raised wins
      {0x210, kNoColour, kNoColour, F::None, A::Centre, C::Window, C::ButtonText},
      {0x300, kNoColour, kNoColour, F::None, A::Right, C::ButtonFace, C::ButtonText},
      {0x100, kNoColour, kNoColour, F::None, A::Left, C::ButtonFace, C::ButtonText},
      {0x1000, 0x0000FF, 0xFFFFFF, F::None, A::Left, C::Own, C::Own},
      {0x1010, kNoColour, 0x00FF00, F::None, A::Left, C::Window, C::Own},
      {0x0, 0x0000FF, 0xFFFFFF, F::None, A::Left, C::ButtonFace, C::ButtonText},  // own colours need 0x1000
  };
  for (const Case& c : cases) {
    const LabelLook look = ResolveLabelLook(c.style, c.background, c.text);
    EXPECT_EQ(look.frame, c.frame) << std::hex << c.style;
    EXPECT_EQ(look.align, c.align) << std::hex << c.style;
    EXPECT_EQ(look.background, c.bg) << std::hex << c.style;
    EXPECT_EQ(look.text, c.fg) << std::hex << c.style;
  }
  EXPECT_EQ(ResolveLabelLook(0x1000, 0x123456, kNoColour).backgroundRef, 0x123456u);
}

TEST(BarDockLayout, EachSideTakesItsShareOfTheRemainingArea) {
  // Left and right bars use their width and span the full height; top and bottom bars use their
  // height and span the full width. On the right, 400 - 100 puts the bar at 300 to 400 and leaves
  // 0 to 300.
  struct Case {
    int code;
    int width;
    int height;
    PlacementRect bar;
    PlacementRect rest;
  };
  // The remaining area is (0, 0)-(400, 300).
  const Case cases[] = {
      {kDockLeft, 100, 50, {0, 0, 100, 300}, {100, 0, 400, 300}},
      {kDockTop, 100, 50, {0, 0, 400, 50}, {0, 50, 400, 300}},
      {kDockRight, 100, 50, {300, 0, 400, 300}, {0, 0, 300, 300}},
      {kDockBottom, 100, 50, {0, 250, 400, 300}, {0, 0, 400, 250}},
      // Taller than the remaining area: only the remaining height.
      {kDockBottom, 100, 500, {0, 0, 400, 300}, {0, 0, 400, 0}},
      {kDockLeft, 900, 10, {0, 0, 400, 300}, {400, 0, 400, 300}},
  };
  for (const Case& c : cases) {
    // Made afresh for each row, because PlaceDockedBar cuts the bar's share out of the rectangle
    // it is given.
    PlacementRect remaining{0, 0, 400, 300};
    PlacementRect bar;
    ASSERT_TRUE(PlaceDockedBar(c.code, c.width, c.height, remaining, bar)) << c.code;
    // Comparing the four edges as one vector prints all of them when a row fails.
    EXPECT_EQ((std::vector<int>{bar.left, bar.top, bar.right, bar.bottom}),
              (std::vector<int>{c.bar.left, c.bar.top, c.bar.right, c.bar.bottom}))
        << c.code << " " << c.height;
    EXPECT_EQ((std::vector<int>{remaining.left, remaining.top, remaining.right, remaining.bottom}),
              (std::vector<int>{c.rest.left, c.rest.top, c.rest.right, c.rest.bottom}))
        << c.code << " " << c.height;
  }
  PlacementRect remaining{0, 0, 400, 300};
  PlacementRect bar;
  EXPECT_FALSE(PlaceDockedBar(kDockNone, 10, 10, remaining, bar));
  EXPECT_FALSE(PlaceDockedBar(7, 10, 10, remaining, bar));
  // A refused code must leave the remaining area whole for the next bar.
  EXPECT_EQ(remaining.right, 400);
}

TEST(ToolBarRedock, WithinFivePixelsOfTheFarEdge) {
  struct Case {
    DockSide side;
    int x;
    int y;
    bool redock;
  };
  // In an 800 x 600 area, top and bottom bars test x against 800 - 5 = 795 and ignore y; left and
  // right bars test y against 600 - 5 = 595 and ignore x. A floating bar never redocks.
  const Case cases[] = {
      {DockSide::Top, 794, 0, false},    {DockSide::Top, 795, 0, true},     {DockSide::Bottom, 900, 0, true},
      {DockSide::Top, 10, 900, false},   {DockSide::Left, 900, 594, false}, {DockSide::Left, 0, 595, true},
      {DockSide::Right, 0, 600, true},   {DockSide::Floating, 9999, 9999, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NeedsRedock(c.side, c.x, c.y, 800, 600), c.redock) << static_cast<int>(c.side) << " " << c.x << " " << c.y;
  }
}

TEST(PressTracker, CommandOnlyWhenReleasedInside) {
  // Pressed, dragged out and back in, released inside: one command.
  PressTracker t;
  t.Down();
  EXPECT_TRUE(t.Pressed());
  // The first argument tells whether the capture is still held, the second whether the pointer is
  // inside.
  t.Move(true, false);
  EXPECT_FALSE(t.Pressed());
  EXPECT_TRUE(t.Tracking());
  t.Move(true, true);
  EXPECT_TRUE(t.Pressed());
  EXPECT_TRUE(t.Up());
  EXPECT_FALSE(t.Pressed());

  // Released outside: no command.
  t.Down();
  t.Move(true, false);
  EXPECT_FALSE(t.Up());

  // The capture was taken away: tracking ends, a later release inside sends nothing.
  t.Down();
  // The pointer is inside here, yet the lost capture alone ends the press.
  t.Move(false, true);
  EXPECT_FALSE(t.Tracking());
  EXPECT_FALSE(t.Pressed());
  EXPECT_FALSE(t.Up());

  // A move without a press changes nothing.
  t.Move(true, true);
  EXPECT_FALSE(t.Pressed());
}

TEST(StatPaneTable, TipsAndDoubleClickCommands) {
  StatPaneTable table;
  // The ids are given in descending order, so the lookup must not count on sorted entries.
  table.SetTips({{1805, 3100}, {1804, 3106}});
  EXPECT_EQ(table.TipStringId(1805), 3100);
  EXPECT_EQ(table.TipStringId(1804), 3106);
  EXPECT_EQ(table.TipStringId(59137), 59137);  // no entry: the pane's own id
  // The position in this array is the pane index, and 0 means a double click there sends nothing.
  const int commands[] = {0, kCmdSetCheckHome, 0, 0, kCmdGotoLine, kCmdLock, 0, 0, 0};
  for (int index = 0; index < 9; ++index) EXPECT_EQ(StatPaneTable::DoubleClickCommand(index), commands[index]) << index;
}
