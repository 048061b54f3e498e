#include "platform/ui/KeyCodes.h"

#include <Qt>
#include <gtest/gtest.h>

namespace vm::ui {
namespace {

TEST(KeyCodes, ToolkitKeysMapToVirtualKeys) {
  struct Case {
    int key;
    bool keypad;
    int vk;
    const char* name;
  };
  const Case cases[] = {
      {Qt::Key_Space, false, 0x20, "Space"}, {Qt::Key_F5, false, 116, "F5"},
      {Qt::Key_A, false, 'A', "A"},          {Qt::Key_7, false, '7', "7"},
      {Qt::Key_7, true, 0x67, "Num 7"},      {Qt::Key_Plus, true, 0x6B, "Num +"},
      {Qt::Key_Left, false, 0x25, "Left"},   {Qt::Key_PageDown, false, 0x22, "Page Down"},
      {Qt::Key_Control, false, 0x11, "Ctrl"}, {Qt::Key_Escape, false, 0x1B, "Esc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VirtualKeyFromToolkitKey(c.key, c.keypad), c.vk) << c.name;
    EXPECT_EQ(VirtualKeyName(c.vk), c.name);
  }
  EXPECT_EQ(VirtualKeyFromToolkitKey(Qt::Key_unknown, false), 0);
  EXPECT_EQ(VirtualKeyName(0), "");
}

}  // namespace
}  // namespace vm::ui
