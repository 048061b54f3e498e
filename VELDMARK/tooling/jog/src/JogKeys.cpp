// The key tables of the jog panel and of the modal jog dialogs.
#include "VELDMARK/tooling/jog/JogKeys.h"

#include "platform/ui/KeyCodes.h"

namespace veld {
namespace {

using namespace vm::ui;

// Translates a virtual key into a jog code or command id by table lookup, then decides from the
// key's transition and Ctrl state whether a jog window eats the event and what it posts. The panel
// and the modal dialogs share the cursor table, and each adds a table of its own. The size of the
// code steers the rest: 0-11 jog or stop, up to 64 travels as a key event, and above that it is
// posted as a command. Nothing is kept between calls.
struct KeyCode {
  int virtualKey;
  int code;
};

constexpr int kVkClear = 0x0C;
constexpr int kVkHelp = 0x2F;
constexpr int kVkMain8 = 0x38;

// The keypad digits give the same codes as the cursor block around them.
constexpr KeyCode kCursorKeys[] = {
    {kVkEnd, 0},  {kVkNumpad0 + 1, 0}, {kVkDown, 1},   {kVkNumpad0 + 2, 1}, {kVkNext, 2},     {kVkNumpad0 + 3, 2},
    {kVkLeft, 3}, {kVkNumpad0 + 4, 3}, {kVkClear, 4},  {kVkNumpad0 + 5, 4}, {kVkRight, 5},    {kVkNumpad0 + 6, 5},
    {kVkHome, 6}, {kVkNumpad0 + 7, 6}, {kVkUp, 7},     {kVkNumpad0 + 8, 7}, {kVkPrior, 8},    {kVkNumpad0 + 9, 8},
    {kVkSubtract, 9}, {kVkAdd, 10},   {kVkSpace, 11},
};

// Values of two kinds: 25 and 26 stay within kJogCodeLastKey and go out as key events, while the
// ids above 64 are posted as commands.
constexpr KeyCode kPanelExtra[] = {
    {kVkMultiply, kJogCodePreviousSpeed}, {kVkMain8, kJogCodePreviousSpeed},
    {kVkDivide, kJogCodePreviousIncrement}, {kVkHelp, kJogCodePreviousIncrement},
    {'A', kIdIncrementA}, {'B', kIdIncrementB}, {'C', kIdIncrementC}, {'O', kIdContinuous},
    {'S', kIdSlow}, {'M', kIdMed}, {'F', kIdFast}, {kVkEscape, kMsgFocusMain}, {kVkMenu, kMsgFocusMain},
};

constexpr KeyCode kModalExtra[] = {{'S', kIdSlow}, {'M', kIdMed}, {'F', kIdFast}};

template <std::size_t N>
int Find(const KeyCode (&table)[N], int virtualKey) {
  for (const KeyCode& k : table) {
    if (k.virtualKey == virtualKey) return k.code;
  }
  // -1 marks a miss because 0 is a real code, the one End gives; callers must therefore test for
  // >= 0, not for nonzero.
  return -1;
}

}  // namespace

int JogPanelCode(int virtualKey) {
  const int code = Find(kCursorKeys, virtualKey);
  return code >= 0 ? code : Find(kPanelExtra, virtualKey);
}

int JogModalCode(int virtualKey) {
  const int code = Find(kCursorKeys, virtualKey);
  return code >= 0 ? code : Find(kModalExtra, virtualKey);
}

// Must list the same keys as kCursorKeys, or a held key would be missed by the poll. The array is
// static, so the pointer stays valid after the return.
const int* JogHoldKeys(int* count) {
  static const int keys[] = {kVkEnd,  kVkNumpad0 + 1, kVkDown,  kVkNumpad0 + 2, kVkNext,  kVkNumpad0 + 3, kVkLeft,
                             kVkNumpad0 + 4, kVkClear, kVkNumpad0 + 5, kVkRight, kVkNumpad0 + 6, kVkHome, kVkNumpad0 + 7,
                             kVkUp,   kVkNumpad0 + 8, kVkPrior, kVkNumpad0 + 9, kVkSubtract, kVkAdd, kVkSpace};
  *count = static_cast<int>(sizeof keys / sizeof keys[0]);
  return keys;
}

JogKeyAction JogPanelKey(const KeyEvent& key) {
  JogKeyAction action;
  const int code = JogPanelCode(key.virtualKey);
  if (code < 0) return action;
  const bool jogKey = code <= kJogCodeLastJog;
  // Commands fire on press and again on each repeat, with or without Ctrl; their release is passed
  // on uneaten. 'S' gives 1067, so it leaves here with command 1067 and no key event.
  if (code > kJogCodeLastKey) {
    if (key.transition == KeyTransition::Release) return action;
    action.eat = true;
    action.command = code;
    return action;
  }
  switch (key.transition) {
    case KeyTransition::Repeat:
      action = {true, 0, true, code, kJogEventRepeat};
      break;
    case KeyTransition::Release:
      // The release of a command key (16-64) belongs to whoever wants it.
      if (jogKey) action = {true, 0, true, code, kJogEventRelease};
      break;
    case KeyTransition::Press:
      // Ctrl with a key keeps the window's shortcuts working; stops always stop.
      if (key.ctrl && code != kJogCodeStop && code != kJogCodeStopAll) break;
      // Code 5 (Right) goes out as a press, code 25 (keypad multiply) as a command kind.
      action = {true, 0, true, code, jogKey ? kJogEventPress : kJogEventCommand};
      break;
  }
  return action;
}

JogKeyAction JogModalKey(const KeyEvent& key) {
  JogKeyAction action;
  const int code = JogModalCode(key.virtualKey);
  if (code < 0) return action;
  action.eat = true;
  // Tested before the command range, so unlike in the panel even the release of 'S' is eaten and
  // posted as a key event, with code 1067.
  if (key.transition == KeyTransition::Release) {
    action.keyEvent = true;
    action.code = code;
    action.kind = kJogEventRelease;
    return action;
  }
  if (code > kJogCodeLastKey) {
    action.command = code;
    return action;
  }
  if (key.transition == KeyTransition::Repeat) {
    action = {true, 0, true, code, kJogEventRepeat};
  } else if (!key.ctrl) {
    action = {true, 0, true, code, kJogEventPress};
  } else {
    // Undoes the eat set above, so a Ctrl combination reaches the window's shortcuts.
    action.eat = false;
  }
  return action;
}

}  // namespace veld
