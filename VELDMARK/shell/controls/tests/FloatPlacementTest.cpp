// The placement record of a docking bar and what loading one asks of the bar.
#include <gtest/gtest.h>

#include "VELDMARK/widgets/DockFloatState.h"
#include "VELDMARK/widgets/FloatPlacement.h"

namespace {

// Checks the saved text of a docking bar's placement and the decisions taken from it, with no
// window created. The first two tests take text to a FloatPlacement and back. The later ones hand
// parsed records to DockFloatState::PlanLoad, or walk one state through free, hidden and docked
// and compare what Record writes. SameRect compares all four edges, so a rectangle passes or fails
// as a whole.
bool SameRect(const PlacementRect& a, const PlacementRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(FloatPlacement, ParsesElevenNumbersOrNothing) {
  struct Case {
    const char* text;
    bool ok;
    int dockBar;
    int visible;
  };
  // The order is four content edges, the dock bar, four free-frame edges, dockable, visible. In
  // the first row the fifth number, 59419, is the dock bar and the eleventh, 1, is visible. The
  // twelve-number row yields visible 11, so parsing does not reduce the flags to 0 or 1.
  const Case cases[] = {
      {"10,20,110,220,59419,300,400,350,480,1,1", true, 59419, 1},
      {" 10 , 20,110,220,0,-5,-6,-1,-2,0,0", true, 0, 0},
      {"1,2,3,4,5,6,7,8,9,10,11,12", true, 5, 11},  // text after the eleventh number is ignored
      {"", false, 0, 0},
      {"1,2,3,4,5,6,7,8,9,10", false, 0, 0},
      {"1,2,3,4,5,6,7,8,9,10,", false, 0, 0},
      {"1;2;3;4;5;6;7;8;9;10;11", false, 0, 0},
      {"a,2,3,4,5,6,7,8,9,10,11", false, 0, 0},
      {"1,2,3,4,99999999999,6,7,8,9,10,11", false, 0, 0},  // does not fit an int
  };
  for (const Case& c : cases) {
    const auto p = ParseFloatPlacement(c.text);
    ASSERT_EQ(p.has_value(), c.ok) << c.text;
    // A rejected text gives an empty optional, which must not be dereferenced below.
    if (!c.ok) continue;
    EXPECT_EQ(p->dockBarId, c.dockBar) << c.text;
    EXPECT_EQ(p->visible, c.visible) << c.text;
  }
  const auto negative = ParseFloatPlacement(" 10 , 20,110,220,0,-5,-6,-1,-2,0,0");
  EXPECT_TRUE(SameRect(negative->freeRect, {-5, -6, -1, -2}));
}

TEST(FloatPlacement, FormatsWhatItParses) {
  FloatPlacement p;
  // These are edges, not a size: 12 to 212 and 34 to 134 make a content of 200 x 100.
  p.content = {12, 34, 212, 134};
  p.dockBarId = 59422;
  p.freeRect = {-40, 700, 160, 820};
  p.dockable = 0;
  p.visible = 1;
  const std::string text = FormatFloatPlacement(p);
  EXPECT_EQ(text, "12,34,212,134,59422,-40,700,160,820,0,1");
  const auto back = ParseFloatPlacement(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(SameRect(back->content, p.content));
  EXPECT_TRUE(SameRect(back->freeRect, p.freeRect));
  EXPECT_EQ(back->dockBarId, 59422);
  EXPECT_EQ(back->dockable, 0);
  EXPECT_EQ(back->visible, 1);
}

TEST(DockFloatState, LoadPlans) {
  using Then = DockFloatState::LoadPlan::Then;
  const auto hasDockBar = [](int id) { return IsDockBarId(id); };
  struct Case {
    const char* name;
    bool startFree;
    const char* record;  // null: no record
    int result;
    int dockAt;
    Then then;
    bool hidden;
  };
  // The dockable flag, tenth in the record, is weighed against the state the bar is in. Saved 0 on
  // a docked bar gives MakeFree, on a free one just MoveFrame; saved 1 on a free bar gives
  // MakeDockable.
  const Case cases[] = {
      {"first start", false, nullptr, 0, kDockBarTop, Then::Nothing, false},
      {"malformed", false, "1,2,3", 0, kDockBarTop, Then::Nothing, false},
      {"docked right", false, "0,0,100,50,59422,0,0,0,0,1,1", 1, kDockBarRight, Then::Nothing, false},
      {"unknown dock bar", false, "0,0,100,50,59500,0,0,0,0,1,1", 1, kDockBarLeft, Then::Nothing, false},
      {"floating", false, "0,0,100,50,0,0,0,0,0,1,1", 1, 0, Then::Nothing, false},
      {"saved free, hidden", false, "0,0,100,50,0,300,200,402,252,0,0", 1, 0, Then::MakeFree, true},
      {"saved free, already free", true, "0,0,100,50,0,300,200,402,252,0,1", 1, 0, Then::MoveFrame, false},
      {"saved dockable while free", true, "0,0,100,50,59420,300,200,402,252,1,0", 1, kDockBarBottom,
       Then::MakeDockable, true},
  };
  for (const Case& c : cases) {
    DockFloatState state;
    state.Created(0);
    if (c.startFree) state.BecameFree(false);
    const auto record = c.record != nullptr ? ParseFloatPlacement(c.record) : std::nullopt;
    const DockFloatState::LoadPlan plan = state.PlanLoad(record, hasDockBar);
    EXPECT_EQ(plan.result, c.result) << c.name;
    EXPECT_EQ(plan.dockAt, c.dockAt) << c.name;
    EXPECT_EQ(plan.then, c.then) << c.name;
    // The hidden flag is compared only where a follow-up step would use it.
    if (c.then != Then::Nothing) {
        EXPECT_EQ(plan.hidden, c.hidden) << c.name;
    }
    if (record) {
      EXPECT_TRUE(plan.resize) << c.name;
      EXPECT_EQ(plan.width, 100) << c.name;
      EXPECT_EQ(plan.height, 50) << c.name;
      // The free rectangle is taken over even from a record that docks the bar: 300,200,402,252 in
      // the last row.
      EXPECT_TRUE(SameRect(state.FreeRect(), record->freeRect)) << c.name;
    }
  }
}

TEST(DockFloatState, ShowAndRecordFollowTheHolder) {
  DockFloatState state;
  state.Created(DockFloatState::kResizable);
  EXPECT_TRUE(state.Visible());
  // Show returns whether the state changed, not whether the bar is visible.
  EXPECT_FALSE(state.Show(true));  // already shown
  EXPECT_TRUE(state.Show(false));
  EXPECT_FALSE(state.Visible());

  // Free and hidden: the frame's shown flag is what is saved, with the frame's rectangle.
  state.BecameFree(true);
  EXPECT_FALSE(state.Dockable());
  EXPECT_FALSE(state.FrameShown());
  FloatPlacement saved = state.Record({1, 2, 3, 4}, 0, PlacementRect{50, 60, 250, 160});
  EXPECT_EQ(FormatFloatPlacement(saved), "1,2,3,4,0,50,60,250,160,0,0");
  EXPECT_TRUE(state.Show(true));
  EXPECT_TRUE(state.FrameShown());
  state.FrameClosed();  // "&Hide"
  EXPECT_FALSE(state.FrameShown());

  // Docked again: the frame's last rectangle stays for the next time it is made free.
  state.BecameDockable(false, {70, 80, 270, 180});
  // While docked, the frame rectangle passed in (0,0,9,9) is ignored and the one given to
  // BecameDockable is written.
  saved = state.Record({1, 2, 3, 4}, kDockBarTop, PlacementRect{0, 0, 9, 9});
  EXPECT_EQ(FormatFloatPlacement(saved), "1,2,3,4,59419,70,80,270,180,1,1");
}
