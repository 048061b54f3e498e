/*
 * Checks the translation between toolkit keys, virtual key codes, key names and accelerators. The
 * first test goes from toolkit key to code to name; the second turns accelerator flags into one
 * combined toolkit value, then takes several codes there and back.
 */
#include "platform/ui/KeyCodes.h"

#include <Qt>
#include <gtest/gtest.h>

namespace vm::ui {
namespace {

TEST(KeyCodes, ToolkitKeysMapToVirtualKeys) {
  struct Case {
    int key;
    // Separates keys that share a toolkit code: Key_7 gives '7' on the main block but 0x67 on the
    // keypad.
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

TEST(KeyCodes, AcceleratorsBecomeToolkitKeys) {
  EXPECT_EQ(AcceleratorToToolkitKeys(9, 32), int(Qt::ControlModifier) | Qt::Key_Space);  // Ctrl+Space
  EXPECT_EQ(AcceleratorToToolkitKeys(kAccelVirtKey, 116), int(Qt::Key_F5));
  EXPECT_EQ(AcceleratorToToolkitKeys(kAccelVirtKey | kAccelShift | kAccelAlt, 'N'),
            int(Qt::ShiftModifier) | int(Qt::AltModifier) | Qt::Key_N);
  // Without kAccelVirtKey the number is a character, and lower case 'e' still gives Key_E with no
  // Shift added.
  EXPECT_EQ(AcceleratorToToolkitKeys(0, 'e'), int(Qt::Key_E)) << "a character key";
  // 0 means that no toolkit key matches.
  EXPECT_EQ(AcceleratorToToolkitKeys(kAccelVirtKey, 0xE7), 0);
  for (int vk : {kVkSpace, kVkF1 + 4, int('A'), int('7'), kVkLeft, kVkDelete, kVkEscape})
    EXPECT_EQ(VirtualKeyFromToolkitKey(ToolkitKeyFromVirtualKey(vk), false), vk) << vk;
}

}  // namespace
}  // namespace vm::ui
