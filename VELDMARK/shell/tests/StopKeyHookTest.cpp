/*
 * Feeds a table of key events to the stop-key hook and checks two results for each: the value the
 * hook returns, and how often it called the stop callback it was built with.
 */
#include "VELDMARK/shell/StopKeyHook.h"

#include <gtest/gtest.h>

#include "platform/ui/KeyCodes.h"

namespace veld {
namespace {

TEST(StopKeyHookTest, CtrlSpaceInEveryTransitionStopsAndIsEaten) {
  using vm::ui::KeyTransition;
  struct Case {
    int key;
    bool ctrl, shift;
    KeyTransition transition;
    bool stops;
  };
  // Shift makes no difference to Ctrl+Space, while Space without Ctrl and Ctrl+Return must pass
  // through.
  const Case cases[] = {
      {vm::ui::kVkSpace, true, false, KeyTransition::Press, true},
      {vm::ui::kVkSpace, true, false, KeyTransition::Repeat, true},
      {vm::ui::kVkSpace, true, false, KeyTransition::Release, true},
      {vm::ui::kVkSpace, true, true, KeyTransition::Press, true},
      {vm::ui::kVkSpace, false, false, KeyTransition::Press, false},
      {vm::ui::kVkReturn, true, false, KeyTransition::Press, false},
  };
  for (const Case& c : cases) {
    int stops = 0;
    // A new hook and counter per case keep one case's stop out of the next.
    auto hook = MakeStopKeyHook([&stops] { ++stops; });
    vm::ui::KeyEvent key;
    key.virtualKey = c.key;
    key.ctrl = c.ctrl;
    key.shift = c.shift;
    key.transition = c.transition;
    EXPECT_EQ(hook(key), c.stops) << c.key;
    EXPECT_EQ(stops, c.stops ? 1 : 0) << c.key;
  }
}

}  // namespace
}  // namespace veld
