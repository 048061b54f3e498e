/*
 * Checks how the splitter's share is read from text, written back and turned into pane widths.
 */
#include "Tandrel/FrameLayout.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

TEST(FrameLayout, TheSplitShareAndThePaneWidths) {
  EXPECT_EQ(SplitWidths(800, SplitFractionFromText("0.25")), std::make_pair(200, 600));
  EXPECT_EQ(SplitWidths(800, SplitFractionFromText(".5")), std::make_pair(400, 400));
  const char* halves[] = {"0", "-0.3", "abc", ""};
  for (const char* text : halves) EXPECT_EQ(SplitFractionFromText(text), 0.5) << text;
  // Neither pane is narrower than 50.
  EXPECT_EQ(SplitWidths(800, 0.01), std::make_pair(50, 792));
  // 800 * 0.99 gives 792 and leaves 8; the right pane is raised to 50 without shrinking the left
  // one.
  EXPECT_EQ(SplitWidths(800, 0.99), std::make_pair(792, 50));
  EXPECT_EQ(SplitFractionText(0.25), "0.25");
  EXPECT_EQ(SplitFractionText(0.5), "0.5");
}

}  // namespace
}  // namespace tandrel
