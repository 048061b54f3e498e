/*
 * Translates between Qt key numbers and virtual-key codes, builds Qt key combinations from
 * accelerator entries, and supplies display names for key codes. The forward function holds the
 * main table; the reverse one computes letters, digits and function keys by arithmetic and finds
 * most other keys by searching that table. A new forward entry can therefore be reversed only if
 * its Qt key also joins the candidate list or gets its own case. The functions keep no state, and
 * 0 or an empty string stands for "no mapping".
 */
#include "platform/ui/KeyCodes.h"

#include <Qt>

#include <cstdio>

namespace vm::ui {

// The flag separates keys that share one Qt number: Key_5 gives kVkNumpad0 + 5 with it and '5'
// without. Keypad keys the first switch does not name, such as Enter, go on to the common table.
int VirtualKeyFromToolkitKey(int key, bool keypad) {
  if (keypad) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return kVkNumpad0 + (key - Qt::Key_0);
    switch (key) {
      case Qt::Key_Asterisk: return kVkMultiply;
      case Qt::Key_Plus: return kVkAdd;
      case Qt::Key_Minus: return kVkSubtract;
      case Qt::Key_Period: return kVkDecimal;
      case Qt::Key_Slash: return kVkDivide;
      default: break;
    }
  }
  // These offsets rely on Qt numbering each range without gaps, so Key_F3 becomes kVkF1 + 2.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return kVkF1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return kVkBack;
    // Qt reports Shift+Tab as Key_Backtab, but it is the same physical key.
    case Qt::Key_Tab: case Qt::Key_Backtab: return kVkTab;
    case Qt::Key_Return: case Qt::Key_Enter: return kVkReturn;
    case Qt::Key_Shift: return kVkShift;
    case Qt::Key_Control: return kVkControl;
    case Qt::Key_Alt: return kVkMenu;
    case Qt::Key_Pause: return kVkPause;
    case Qt::Key_CapsLock: return kVkCapital;
    case Qt::Key_Escape: return kVkEscape;
    case Qt::Key_Space: return kVkSpace;
    case Qt::Key_PageUp: return kVkPrior;
    case Qt::Key_PageDown: return kVkNext;
    case Qt::Key_End: return kVkEnd;
    case Qt::Key_Home: return kVkHome;
    case Qt::Key_Left: return kVkLeft;
    case Qt::Key_Up: return kVkUp;
    case Qt::Key_Right: return kVkRight;
    case Qt::Key_Down: return kVkDown;
    case Qt::Key_Insert: return kVkInsert;
    case Qt::Key_Delete: return kVkDelete;
    case Qt::Key_Cancel: return kVkCancel;
    case Qt::Key_Meta: case Qt::Key_Super_L: return kVkLWin;
    case Qt::Key_Super_R: return kVkRWin;
    case Qt::Key_Menu: return kVkApps;
    case Qt::Key_NumLock: return kVkNumLock;
    case Qt::Key_ScrollLock: return kVkScroll;
    // Asterisk gives the same code with and without the keypad flag.
    case Qt::Key_Asterisk: return kVkMultiply;
    case Qt::Key_Plus: return 0xBB;    // '=' / '+' key
    case Qt::Key_Minus: return 0xBD;
    case Qt::Key_Comma: return 0xBC;
    case Qt::Key_Period: return 0xBE;
    case Qt::Key_Semicolon: return 0xBA;
    case Qt::Key_Slash: return 0xBF;
    default: return 0;
  }
}

// The keypad distinction is lost on the way back: '7' and kVkNumpad0 + 7 both give Key_7.
int ToolkitKeyFromVirtualKey(int vk) {
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
  if (vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9) return Qt::Key_0 + (vk - kVkNumpad0);
  if (vk >= kVkF1 && vk < kVkF1 + 24) return Qt::Key_F1 + (vk - kVkF1);
  // Everything else maps back through the forward table.
  static const int candidates[] = {Qt::Key_Backspace, Qt::Key_Tab,   Qt::Key_Return, Qt::Key_Shift,  Qt::Key_Control,
                                   Qt::Key_Alt,       Qt::Key_Pause, Qt::Key_CapsLock, Qt::Key_Escape, Qt::Key_Space,
                                   Qt::Key_PageUp,    Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home,   Qt::Key_Left,
                                   Qt::Key_Up,        Qt::Key_Right, Qt::Key_Down,   Qt::Key_Insert, Qt::Key_Delete,
                                   Qt::Key_Plus,      Qt::Key_Minus, Qt::Key_Comma,  Qt::Key_Period, Qt::Key_Semicolon,
                                   Qt::Key_Slash};
  // The search passes false for the keypad, so codes that arise only from keypad keys are not
  // found here and need the switch below.
  for (int key : candidates)
    if (VirtualKeyFromToolkitKey(key, false) == vk) return key;
  switch (vk) {
    case kVkMultiply: return Qt::Key_Asterisk;
    case kVkAdd: return Qt::Key_Plus;
    case kVkSubtract: return Qt::Key_Minus;
    case kVkDecimal: return Qt::Key_Period;
    case kVkDivide: return Qt::Key_Slash;
    default: return 0;
  }
}

// With kAccelVirtKey the key is a virtual-key code, otherwise a character code from 1 to 127. For
// 's' (115) with kAccelControl, 115 - 97 + 65 gives 83, which is Key_S, and the result is Key_S |
// ControlModifier.
int AcceleratorToToolkitKeys(int flags, int key) {
  int toolkitKey = 0;
  if (flags & kAccelVirtKey) {
    toolkitKey = ToolkitKeyFromVirtualKey(key);
  } else if (key > 0 && key < 128) {
    // A character key: its upper-case letter or the character itself.
    int c = (key >= 'a' && key <= 'z') ? key - 'a' + 'A' : key;
    // Qt numbers printable ASCII keys by their character codes, letters by the upper-case one, so
    // no table is needed.
    toolkitKey = c;
  }
  // Leaving before the modifiers are added keeps an unmapped key at 0 instead of a combination
  // made of modifiers alone.
  if (toolkitKey == 0) return 0;
  int modifiers = 0;
  if (flags & kAccelShift) modifiers |= Qt::ShiftModifier;
  if (flags & kAccelControl) modifiers |= Qt::ControlModifier;
  if (flags & kAccelAlt) modifiers |= Qt::AltModifier;
  return toolkitKey | modifiers;
}

std::string VirtualKeyName(int vk) {
  // Letter and digit codes equal their characters, so the code itself is the name.
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, static_cast<char>(vk));
  // Function keys count from one: kVkF1 + 11 gives "F12".
  if (vk >= kVkF1 && vk < kVkF1 + 24) return "F" + std::to_string(vk - kVkF1 + 1);
  if (vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9) return "Num " + std::to_string(vk - kVkNumpad0);
  switch (vk) {
    case kVkBack: return "Backspace";
    case kVkTab: return "Tab";
    case kVkReturn: return "Enter";
    case kVkShift: return "Shift";
    case kVkControl: return "Ctrl";
    case kVkMenu: return "Alt";
    case kVkPause: return "Pause";
    case kVkCapital: return "Caps Lock";
    case kVkEscape: return "Esc";
    case kVkSpace: return "Space";
    case kVkPrior: return "Page Up";
    case kVkNext: return "Page Down";
    case kVkEnd: return "End";
    case kVkHome: return "Home";
    case kVkLeft: return "Left";
    case kVkUp: return "Up";
    case kVkRight: return "Right";
    case kVkDown: return "Down";
    case kVkInsert: return "Insert";
    case kVkDelete: return "Delete";
    case kVkMultiply: return "Num *";
    case kVkAdd: return "Num +";
    case kVkSubtract: return "Num -";
    case kVkDecimal: return "Num Del";
    case kVkDivide: return "Num /";
    default: return {};
  }
}

}  // namespace vm::ui
