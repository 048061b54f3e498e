#pragma once
// Message numbers, string ids and resource ids of the docking bars and custom controls.
#include "platform/ui/Message.h"

// To the parent: a button's pressed state changed (wParam the control id, lParam pressed).
inline constexpr vm::ui::MessageId kMsgButtonPressed = 1231;  // WM_USER+207
// From the main frame after a layout change: lParam = top << 16 | left (both signed).
inline constexpr vm::ui::MessageId kMsgRedockBar = 1236;  // WM_USER+212
// To a bar's content when the bar or its free frame is shown (wParam 1) or hidden (0); a scenic
// dialog releases its picture on 0 and loads it on anything else.
inline constexpr vm::ui::MessageId kMsgBarShown = 1271;  // WM_USER+247

inline constexpr int kIdsHide = 2155;
inline constexpr int kIdsFrameFailed = 2156;
inline constexpr int kIdsInputs = 2162;
inline constexpr int kIdsOutputs = 2163;
inline constexpr int kIdsCtrlDrag = 2500;

inline constexpr int kIdOutputsBar = 59398;
inline constexpr int kIdInputsBar = 59399;
inline constexpr int kIdButtonBar = 59392;
inline constexpr int kCmdOutputFirst = 39000;
inline constexpr int kCmdInputFirst = 39300;

// The program's hand cursor.
inline constexpr int kIdHandCursor = 229;

// The texts of this module, registered once on first use.
void RegisterControlStrings();
