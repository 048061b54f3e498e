#pragma once
// The program's main window as its bars see it: the window they dock into, the messages it and
// its bars exchange, and the one made by the program (which registers itself while it exists).
#include <string>

#include "platform/ui/Message.h"

namespace vm::ui {
class MainFrame;
}

// Private messages of the main window and its bars.
inline constexpr vm::ui::MessageId kMsgLoadSaveSettings = 1224;  // wParam 0 load, 1 save
inline constexpr vm::ui::MessageId kMsgStatusText = 1230;        // lParam: const char*
inline constexpr vm::ui::MessageId kMsgBarIdle = 1233;           // wParam 0, lParam 6
inline constexpr vm::ui::MessageId kMsgSettingsChanged = 1237;   // wParam 1 saved, 0 restored
// The framework's status-bar texts: 0x362 shows a text (lParam) or a command's text (wParam the
// id, lParam 0) and answers the id shown before; 0x375 shows a command's text again (wParam).
inline constexpr vm::ui::MessageId kMsgSetMessageString = 0x362;
inline constexpr vm::ui::MessageId kMsgPopMessageString = 0x375;
// The status bar's idle text ("Ready").
inline constexpr int kIdIdleMessage = 57345;

// A bar that keeps its own floating state with the frame's layout, under a set name.
class FrameLayoutBar {
 public:
  virtual ~FrameLayoutBar() = default;
  virtual void SerializeBarLayout(const std::string& setName, bool save) = 0;
};

// The program's main window, or null while there is none.
vm::ui::MainFrame* TheMainWindow();
// Called by the main window as it is made (itself) and destroyed (null).
void SetTheMainWindow(vm::ui::MainFrame* frame);
