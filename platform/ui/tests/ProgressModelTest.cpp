#include "platform/ui/ProgressModel.h"

#include <gtest/gtest.h>

namespace vm::ui {
namespace {

TEST(DelayedProgress, ShowsOnlyForWorkStillEarlyAfterOneSecond) {
  struct Case {
    std::uint32_t start;
    std::uint32_t at;
    int percent;
    bool shown;
  };
  const Case cases[] = {
      {0, 999, 10, false},      // not yet a second
      {0, 1000, 10, true},      // a second and early: shown
      {0, 1000, 80, true},      // 80 % is still shown
      {0, 1500, 81, false},     // beyond 80 %: the work is nearly done, never shown
      {0xFFFFFF00u, 0x000002E8u, 5, true},   // the tick wrapped: 1000 ms later
      {0xFFFFFF00u, 0x00000010u, 5, false},  // wrapped, 272 ms later
  };
  for (const Case& c : cases) {
    DelayedProgress p;
    p.Begin("Working", c.start);
    EXPECT_EQ(p.Update(c.percent, c.at), c.shown) << c.start << " " << c.at << " " << c.percent;
  }
}

TEST(DelayedProgress, OnceShownStaysShownUntilTheEnd) {
  DelayedProgress p;
  p.Begin("Working", 100);
  EXPECT_TRUE(p.Update(50, 1100));
  EXPECT_TRUE(p.Update(95, 1200));
  p.End();
  EXPECT_FALSE(p.Shown());
  EXPECT_FALSE(p.Update(10, 5000));
}

TEST(DelayedProgress, ShowNowAndCancelOnlyWhenAllowed) {
  DelayedProgress p;
  p.Begin("Reinitializing", 0);
  p.ShowNow();
  EXPECT_TRUE(p.Update(0, 1));
  p.Cancel();
  EXPECT_FALSE(p.Cancelled());
  p.SetCancelAllowed(true);
  p.Cancel();
  EXPECT_TRUE(p.Cancelled());
  p.Begin("Again", 10);
  EXPECT_FALSE(p.Cancelled());
  EXPECT_FALSE(p.CancelAllowed());
}

}  // namespace
}  // namespace vm::ui
