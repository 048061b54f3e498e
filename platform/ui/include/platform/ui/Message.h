#pragma once
// Messages addressed to a window by number, as worker threads and windows exchange them.
#include <cstdint>

namespace vm::ui {

// Identifies a window for the life of the process; a handle is never reused, so a message
// posted to a window that has since closed is dropped instead of reaching another window.
using WindowHandle = std::uint32_t;
inline constexpr WindowHandle kNoWindow = 0;

using MessageId = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

struct Message {
  MessageId id = 0;
  WParam wParam = 0;
  LParam lParam = 0;
};

// Framework message numbers that the programs' windows rely on.
inline constexpr MessageId kMsgCommand = 0x0111;       // a command by identifier (wParam low word)
inline constexpr MessageId kMsgTimer = 0x0113;         // a window timer fired (wParam = timer id)
inline constexpr MessageId kMsgIdleUpdateCmdUi = 0x0363;  // 867: refresh command states while idle
inline constexpr MessageId kMsgUser = 0x0400;          // first private message number (1024)

// Dialog and message-box results, with the values callers compare against.
enum DialogResult : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdAbort = 3,
  kIdRetry = 4,
  kIdIgnore = 5,
  kIdYes = 6,
  kIdNo = 7,
};

}  // namespace vm::ui
