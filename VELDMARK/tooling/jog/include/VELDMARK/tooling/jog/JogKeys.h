#pragma once
// The keys of the jog windows: which key gives which jog code or command, and what a key event
// does while a jog window listens (eaten or passed on, and what it posts).
namespace vm::ui {
struct KeyEvent;
}

namespace veld {

// Jog codes with a fixed meaning; the others name an entry of the core's jog table.
inline constexpr int kJogCodeStop = 4;      // halt the running jog
inline constexpr int kJogCodeStopAll = 11;  // stop everything (ctl_stop)
inline constexpr int kJogCodeLastJog = 11;  // codes 0-11 jog or stop
inline constexpr int kJogCodeNextSpeed = 16;
inline constexpr int kJogCodeNextIncrement = 17;
inline constexpr int kJogCodeSpeed0 = 18;      // 18-20: speed 0-2
inline constexpr int kJogCodeIncrement0 = 21;  // 21-24: increment mode 0-3
inline constexpr int kJogCodePreviousSpeed = 25;
inline constexpr int kJogCodePreviousIncrement = 26;
inline constexpr int kJogCodeLastKey = 64;  // codes above are commands

// Messages of the jog windows.
inline constexpr int kMsgJogPoll = 5684;
inline constexpr int kMsgJogKey = 5685;  // wParam code, lParam kind (| kJogMarkQueued)
inline constexpr int kMsgJogButton = 1231;
inline constexpr int kMsgFocusMain = 1232;

// The kinds of message 5685.
inline constexpr int kJogEventPress = 0;
inline constexpr int kJogEventRelease = 1;
inline constexpr int kJogEventRepeat = 2;
inline constexpr int kJogEventCommand = 3;
// Set on a key event that came through the panel's own key handling or the jog monitor.
inline constexpr int kJogMarkQueued = 0x100;

// Commands of the jog windows' keys.
inline constexpr int kIdIncrementA = 1058;
inline constexpr int kIdIncrementB = 1059;
inline constexpr int kIdIncrementC = 1060;
inline constexpr int kIdContinuous = 1071;
inline constexpr int kIdSlow = 1067;
inline constexpr int kIdMed = 1068;
inline constexpr int kIdFast = 1069;

// The code of a key of the jog panel (virtual-key number), or -1.
int JogPanelCode(int virtualKey);
// The code of a key of the modal jog dialogs, or -1.
int JogModalCode(int virtualKey);
// The virtual keys that hold jog codes 0-11 down (polled while a continuous jog is held).
const int* JogHoldKeys(int* count);

// What a key does while a jog window listens.
struct JogKeyAction {
  bool eat = false;
  int command = 0;      // a command to post (0: none); 1232 is posted as that message
  bool keyEvent = false;  // post message 5685 with code and kind
  int code = 0;
  int kind = 0;
};

// The jog panel's filter for an active panel.
JogKeyAction JogPanelKey(const vm::ui::KeyEvent& key);
// The modal dialogs' filter.
JogKeyAction JogModalKey(const vm::ui::KeyEvent& key);

}  // namespace veld
