#pragma once
// Keys as the programs name them: virtual-key numbers (F5 = 116, Space = 32, ...), with the
// transition and the modifier state of each key event.
#include <string>

namespace vm::ui {

enum class KeyTransition { Press, Repeat, Release };

struct KeyEvent {
  int virtualKey = 0;  // 0 when the key has no virtual-key number
  KeyTransition transition = KeyTransition::Press;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

// Virtual-key numbers used by the programs.
inline constexpr int kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10,
                     kVkControl = 0x11, kVkMenu = 0x12, kVkPause = 0x13, kVkCapital = 0x14,
                     kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22,
                     kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27,
                     kVkDown = 0x28, kVkInsert = 0x2D, kVkDelete = 0x2E, kVkNumpad0 = 0x60,
                     kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSubtract = 0x6D, kVkDecimal = 0x6E,
                     kVkDivide = 0x6F, kVkF1 = 0x70, kVkCancel = 0x03, kVkLWin = 0x5B, kVkRWin = 0x5C,
                     kVkApps = 0x5D, kVkNumLock = 0x90, kVkScroll = 0x91;

// The virtual-key number of a toolkit key code; keypad says the key came from the numeric
// keypad (digits then map to the keypad numbers). 0 when there is none.
int VirtualKeyFromToolkitKey(int toolkitKey, bool keypad);

// The toolkit key code of a virtual-key number (digits and letters as on the main keys); 0
// when there is none.
int ToolkitKeyFromVirtualKey(int virtualKey);

// Accelerator flag bits: the key code is a virtual key (else a character), and the modifiers.
inline constexpr int kAccelVirtKey = 0x01, kAccelShift = 0x04, kAccelControl = 0x08, kAccelAlt = 0x10;

// An accelerator (flag byte and key code) as the toolkit's combined key and modifiers, for a
// key sequence; 0 when the key has no toolkit key.
int AcceleratorToToolkitKeys(int flags, int key);

// The key's name as shown in key texts ("F5", "Space", "A", "Num 5", ...); empty when unknown.
std::string VirtualKeyName(int virtualKey);

}  // namespace vm::ui
